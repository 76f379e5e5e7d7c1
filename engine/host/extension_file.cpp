#include "extension_file.hpp"

#include <godot_cpp/classes/config_file.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/utility_functions.hpp>

#include <standin/engine_host.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <sstream>

namespace standin {

namespace {

namespace fs = std::filesystem;

// Bounds of the scan, so that a project with a deep or huge tree cannot
// hold the start-up.
constexpr int MAX_SCAN_DEPTH = 16;
// Counts every entry visited, directories and unrelated files included, not just matches. When it
// is reached, the files found so far are still returned.
constexpr size_t MAX_SCAN_ENTRIES = 100000;

// The feature tags of this platform that a library key is matched against.
const std::set<std::string> PLATFORM_FEATURES = { "linux", "x86_64" };

void error(const std::string &p_message) {
	godot::UtilityFunctions::push_error(godot::String::utf8(p_message.c_str()));
}

// Stringifying accepts a value of any type, so a compatibility_minimum written without quotes, as
// the number 4.1, still becomes text that can be split at the dot.
std::string text_of(const godot::Variant &p_value) {
	const godot::CharString utf8 = p_value.stringify().utf8();
	return std::string(utf8.get_data(), static_cast<size_t>(utf8.length()));
}

// Empty text gives no parts, a doubled separator gives an empty part between, and a trailing
// separator adds nothing: "linux.x86_64" gives two parts, "4." gives one.
std::vector<std::string> split(const std::string &p_text, char p_separator) {
	std::vector<std::string> parts;
	std::stringstream stream(p_text);
	std::string part;
	while (std::getline(stream, part, p_separator)) {
		parts.push_back(part);
	}
	return parts;
}

// The engine path of a file in the project, for messages.
std::string resource_path(const std::string &p_project_dir, const std::string &p_file) {
	std::error_code ec;
	const fs::path relative = fs::relative(p_file, p_project_dir, ec);
	return ec ? p_file : "res://" + relative.generic_string();
}

// The library value whose key's tags all are features of this platform, the
// one with the most tags first; empty when none fits.
std::string find_library(const godot::ConfigFile &p_config) {
	if (!p_config.has_section("libraries")) {
		return std::string();
	}
	std::string best;
	// Starting at 0 with a strict comparison also rules out a key without tags, for which all_of
	// would be true.
	size_t best_tags = 0;
	const godot::PackedStringArray keys = p_config.get_section_keys("libraries");
	for (int64_t i = 0; i < keys.size(); ++i) {
		const godot::CharString key_utf8 = keys[i].utf8();
		const std::vector<std::string> tags = split(std::string(key_utf8.get_data(), key_utf8.length()), '.');
		// One unknown tag rules a key out, so "linux.debug.x86_64" never fits, since "debug" is
		// not in the set.
		const bool fits = std::all_of(tags.begin(), tags.end(),
				[](const std::string &p_tag) { return PLATFORM_FEATURES.count(p_tag) != 0; });
		// "linux.x86_64" with two tags beats "linux" with one. On a tie the earlier key stays.
		if (fits && tags.size() > best_tags) {
			best = text_of(p_config.get_value("libraries", keys[i]));
			best_tags = tags.size();
		}
	}
	return best;
}

} // namespace

std::vector<std::string> find_extension_files(const std::string &p_project_dir) {
	std::vector<std::string> found;
	std::error_code ec;
	fs::recursive_directory_iterator it(p_project_dir, fs::directory_options::skip_permission_denied, ec);
	size_t visited = 0;
	// The error_code overloads do not throw on file system errors: a project folder that cannot be
	// opened gives an empty list, and a failed step ends the scan with what was found.
	for (; !ec && it != fs::recursive_directory_iterator() && visited < MAX_SCAN_ENTRIES; it.increment(ec), ++visited) {
		const fs::directory_entry &entry = *it;
		const std::string name = entry.path().filename().string();
		if (entry.is_directory(ec)) {
			// Entries directly in the project folder have depth 0, so a directory at depth 16 is
			// seen but not entered. Hidden folders and those marked with .gdignore are skipped
			// too.
			if (name.empty() || name[0] == '.' || it.depth() >= MAX_SCAN_DEPTH || fs::exists(entry.path() / ".gdignore", ec)) {
				it.disable_recursion_pending();
			}
			continue;
		}
		if (entry.is_regular_file(ec) && entry.path().extension() == ".gdextension") {
			found.push_back(entry.path().string());
		}
	}
	// Directory order is unspecified; sorting gives the same order on each run.
	std::sort(found.begin(), found.end());
	return found;
}

bool load_extension_file(EngineHost &p_host, const std::string &p_project_dir, const std::string &p_file) {
	const std::string path = resource_path(p_project_dir, p_file);
	godot::Ref<godot::ConfigFile> config;
	config.instantiate();
	if (config->load(godot::String::utf8(p_file.c_str())) != godot::OK) {
		error("Error loading GDExtension configuration file: " + path);
		return false;
	}
	if (!config->has_section_key("configuration", "entry_symbol")) {
		error("GDExtension configuration file must contain a \"configuration/entry_symbol\" key: " + path);
		return false;
	}
	const std::string entry_symbol = text_of(config->get_value("configuration", "entry_symbol"));
	if (!config->has_section_key("configuration", "compatibility_minimum")) {
		error("GDExtension configuration file must contain a \"configuration/compatibility_minimum\" key: " + path);
		return false;
	}

	// Up to three numbers; a missing or unreadable one counts as 0.
	std::array<uint32_t, 3> minimum = { 0, 0, 0 };
	const std::vector<std::string> parts = split(text_of(config->get_value("configuration", "compatibility_minimum")), '.');
	for (size_t i = 0; i < parts.size() && i < minimum.size(); ++i) {
		const godot::String part = godot::String::utf8(parts[i].c_str());
		// "4.1" gives 4, 1, 0 and "4.x" gives 4, 0, 0. The upper bound keeps the value well within
		// uint32_t before the cast.
		if (part.is_valid_int() && part.to_int() > 0 && part.to_int() <= 0xFFFF) {
			minimum[i] = static_cast<uint32_t>(part.to_int());
		}
	}
	const std::string minimum_text =
			std::to_string(minimum[0]) + "." + std::to_string(minimum[1]) + "." + std::to_string(minimum[2]);
	// Text that could not be read became 0.0.0 and is turned away here as well.
	if (minimum[0] < 4 || (minimum[0] == 4 && minimum[1] == 0)) {
		error("GDExtension's compatibility_minimum (" + minimum_text + ") must be at least 4.1.0: " + path);
		return false;
	}
	const EngineVersion version = reported_version();
	const std::array<uint32_t, 3> running = { version.major, version.minor, version.patch };
	// Arrays compare element by element from the front, as numbers: 4.2.5 is below 4.3.0, and
	// 4.10.0 is above 4.9.0.
	if (running < minimum) {
		error("GDExtension only compatible with Godot version " + minimum_text + " or later: " + path);
		return false;
	}

	std::string library = find_library(*config.ptr());
	if (library.empty()) {
		error("No GDExtension library found for current OS and architecture (linux.x86_64) in configuration file: " + path);
		return false;
	}
	// "res://" is the project folder; any other relative path is relative to
	// the .gdextension file's folder.
	const std::string res_prefix = "res://";
	if (library.rfind(res_prefix, 0) == 0) {
		library = (fs::path(p_project_dir) / library.substr(res_prefix.size())).string();
	} else if (fs::path(library).is_relative()) {
		library = (fs::path(p_file).parent_path() / library).string();
	}
	std::error_code ec;
	if (!fs::is_regular_file(library, ec)) {
		error("GDExtension dynamic library not found: '" + library + "'.");
		return false;
	}
	std::string reason;
	return p_host.load_extension(library, entry_symbol, &reason); // the reason is already logged
}

} // namespace standin
