// The project folder as the 4.4 editor keeps it, so that opening it in the
// editor (or `godot --headless --import`) rewrites nothing: every image has
// the import the editor writes beside it, and every scene and import carries
// a uid that the scenes' references repeat.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path PROJECT(QV_PROJECT_DIR);

// A file that cannot be opened reads as an empty string, which the image test uses to tell that an
// import is missing.
std::string read(const std::filesystem::path &p_file) {
	std::ifstream in(p_file, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

std::string res_path(const std::filesystem::path &p_file) {
	return "res://" + std::filesystem::relative(p_file, PROJECT).generic_string();
}

// The files under the project with the extension, leaving out the editor's
// own folder.
std::vector<std::filesystem::path> project_files(const std::string &p_extension) {
	std::vector<std::filesystem::path> files;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(PROJECT)) {
		const std::string relative = std::filesystem::relative(entry.path(), PROJECT).generic_string();
		// rfind with position 0 can match just at the start, so this is a prefix test. The
		// extension is the last suffix alone: "gear.png.import" counts as ".import" and not as
		// ".png".
		if (entry.is_regular_file() && entry.path().extension() == p_extension && relative.rfind(".godot/", 0) != 0) {
			files.push_back(entry.path());
		}
	}
	return files;
}

std::string md5_hex(const std::string &p_text) {
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	EVP_Digest(p_text.data(), p_text.size(), digest, &size, EVP_md5(), nullptr);
	std::string hex;
	for (unsigned int i = 0; i < size; ++i) {
		static const char *digits = "0123456789abcdef";
		// High half of the byte first, and two digits even for small values: 0x0f becomes "0f". An
		// MD5 digest of 16 bytes gives 32 digits.
		hex += digits[digest[i] >> 4];
		hex += digits[digest[i] & 0xf];
	}
	return hex;
}

// A "key=value" line of the file's section, value as written; empty when absent.
std::string entry(const std::string &p_text, const std::string &p_section, const std::string &p_key) {
	const size_t section = p_text.find("[" + p_section + "]\n");
	if (section == std::string::npos) {
		return std::string();
	}
	// Cuts the text at the next section's header, so that a key of the same name in a later
	// section is not taken for this one's.
	const size_t next = p_text.find("\n[", section + 1);
	const std::string body = p_text.substr(section, next == std::string::npos ? std::string::npos : next - section);
	// The key must begin a line, so "path" does not match inside a longer key. It goes into the
	// pattern unescaped, so a key with regex characters would need escaping. Group 1 is the line
	// start and group 2 the value, with any quotes still around it.
	const std::regex line("(^|\n)" + p_key + "=([^\n]*)");
	std::smatch match;
	return std::regex_search(body, match, line) ? match[2].str() : std::string();
}

// The engine's text form of a uid: base 34 over a-y and 0-8, at most 13 digits.
const std::regex UID_TEXT("uid://[a-y0-8]{1,13}");

TEST(ProjectFiles, EveryImageCarriesTheImportTheEditorWritesBesideIt) {
	const std::vector<std::filesystem::path> images = project_files(".png");
	ASSERT_FALSE(images.empty());
	for (const std::filesystem::path &image : images) {
		SCOPED_TRACE(image.string());
		const std::string text = read(image.string() + ".import");
		ASSERT_FALSE(text.empty()) << "no import beside the image";
		const std::string res = res_path(image);
		const std::string imported = "\"res://.godot/imported/" + image.filename().string() + "-" + md5_hex(res) + ".ctex\"";
		EXPECT_EQ(text.rfind("[remap]\n\nimporter=\"texture\"\ntype=\"CompressedTexture2D\"\nuid=\"uid://", 0), 0u);
		EXPECT_EQ(entry(text, "remap", "path"), imported) << "where the editor keeps its import";
		EXPECT_EQ(entry(text, "deps", "source_file"), "\"" + res + "\"");
		EXPECT_EQ(entry(text, "deps", "dest_files"), "[" + imported + "]");
		EXPECT_EQ(entry(text, "params", "compress/mode"), "0") << "imported lossless, as the editor does by default";
		EXPECT_EQ(entry(text, "params", "process/channel_remap/alpha"), "3") << "every option of the 4.4 importer is written";
	}
	// The other direction: stem() drops just the last suffix, turning "gear.png.import" into
	// "gear.png", so an import left behind by a deleted image is found.
	for (const std::filesystem::path &import : project_files(".import")) {
		EXPECT_TRUE(std::filesystem::exists(import.parent_path() / import.stem())) << import << " imports nothing";
	}
}

TEST(ProjectFiles, ScenesAndImportsCarryUidsThatTheScenesReferencesRepeat) {
	std::map<std::string, std::string> uid_of; // res:// path -> uid
	std::set<std::string> seen;
	// Records the uid of one file. The set spans imports and scenes together, so a uid shared
	// between an image and a scene is caught as well.
	const auto take = [&](const std::string &p_res, const std::string &p_uid) {
		EXPECT_TRUE(std::regex_match(p_uid, UID_TEXT)) << p_res << ": " << p_uid;
		EXPECT_TRUE(seen.insert(p_uid).second) << p_res << " repeats " << p_uid;
		uid_of[p_res] = p_uid;
	};
	for (const std::filesystem::path &import : project_files(".import")) {
		const std::string uid = entry(read(import), "remap", "uid");
		// The value is written in quotes, and one character is cut from each end. Without the size
		// test, a missing uid, which comes back empty, would make size() - 2 wrap around; this way
		// it reaches the format check and fails there.
		take(res_path(import.parent_path() / import.stem()), uid.size() > 2 ? uid.substr(1, uid.size() - 2) : uid);
	}
	const std::regex header("^\\[gd_scene (load_steps=([0-9]+) )?format=3 uid=\"([^\"]+)\"\\]\n");
	std::map<std::string, std::string> scenes;
	// All scenes are read before a reference is looked up, because a scene may refer to one that
	// the directory walk reaches later.
	for (const std::filesystem::path &scene : project_files(".tscn")) {
		const std::string text = read(scene);
		// The match keeps iterators into the text, so the text has to be a named string that
		// outlives it.
		std::smatch match;
		ASSERT_TRUE(std::regex_search(text, match, header)) << scene << ": not a 4.4 scene header";
		take(res_path(scene), match[3].str());
		scenes[scene.string()] = text;
	}
	const std::regex ext_resource("\n\\[ext_resource type=\"[A-Za-z0-9]+\" uid=\"([^\"]+)\" path=\"([^\"]+)\" id=\"[^\"]+\"\\]");
	for (const auto &[file, text] : scenes) {
		SCOPED_TRACE(file);
		size_t resources = 0;
		for (auto it = std::sregex_iterator(text.begin(), text.end(), ext_resource); it != std::sregex_iterator(); ++it) {
			++resources;
			const auto target = uid_of.find((*it)[2].str());
			ASSERT_NE(target, uid_of.end()) << (*it)[2].str();
			EXPECT_EQ((*it)[1].str(), target->second) << "the reference's uid is its file's";
		}
		size_t written = 0;
		// Counts the reference headers without looking at their attributes. One that lacks a uid,
		// or has its attributes in another order, escapes the pattern above and would go
		// unchecked; the difference between the two counts reveals it.
		for (size_t at = text.find("\n[ext_resource "); at != std::string::npos; at = text.find("\n[ext_resource ", at + 1)) {
			++written;
		}
		EXPECT_EQ(resources, written) << "every reference names its uid before its path";
		size_t sub_resources = 0;
		for (size_t at = text.find("\n[sub_resource "); at != std::string::npos; at = text.find("\n[sub_resource ", at + 1)) {
			++sub_resources;
		}
		std::smatch match;
		std::regex_search(text, match, header);
		const size_t steps = resources + sub_resources;
		// One step for each external and sub-resource and one for the scene itself: two references
		// and one sub-resource give "4". With none of them the attribute is left out, and the
		// unmatched group reads as empty.
		EXPECT_EQ(match[2].str(), steps == 0 ? std::string() : std::to_string(steps + 1)) << "load_steps as 4.4 counts them";
	}
}

} // namespace
