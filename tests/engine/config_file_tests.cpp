#include "support/temp_dir.hpp"

#include <godot_cpp/classes/config_file.hpp>
#include <godot_cpp/classes/file_access.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/text.hpp>
#include <standin/user_data.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using godot::ConfigFile;
using godot::Error;
using godot::Ref;
using godot::String;
using godot::Variant;

namespace {

// Hands over the byte count explicitly instead of relying on a terminating NUL, and decodes as
// UTF-8 so that non-ASCII test text survives.
String u8(const std::string &p_text) {
	return String::utf8(p_text.data(), static_cast<int64_t>(p_text.size()));
}

// A default Ref holds null; instantiate gives it an object, so each call returns a fresh, empty
// config.
Ref<ConfigFile> make_config() {
	Ref<ConfigFile> config;
	config.instantiate();
	return config;
}

// Takes the whole list, match or no match. Two messages from one action therefore cannot be looked
// up with two calls: the second would find the list already emptied.
bool engine_errors_contain(const std::string &p_text) {
	for (const std::string &line : standin::take_engine_errors()) {
		if (line.find(p_text) != std::string::npos) {
			return true;
		}
	}
	return false;
}

class ConfigFileTest : public ::testing::Test {
protected:
	qv_test::TempDir dir_;

	// The errors are cleared so that a test expecting none does not see those of an earlier one.
	void SetUp() override {
		standin::set_user_data_dir(dir_.path().string());
		standin::clear_engine_errors();
	}
};

// The text below is what the engine writes for these values; the stand-in
// must write the same bytes and read them back unchanged.
TEST_F(ConfigFileTest, WritesTheEngineTextAndReadsItBack) {
	Ref<ConfigFile> config = make_config();
	config->set_value("voice_chat", "enabled", true);
	config->set_value("voice_chat", "preferred_capture_device_index", 2);
	config->set_value("voice_chat", "preferred_capture_device", u8("Micro \"Ü\" C:\\in\nline 2 🎤"));
	config->set_value("voice_chat", "microphone_boost", 1.5);
	config->set_value("voice_chat", "playback_amplification", 1.0);
	// The bracket in the section name would end the header early, so it must come out escaped. The
	// negative zero loses its sign in the text and is written as 0.0.
	config->set_value("other]", "zero", -0.0);
	config->set_value("other]", "tenth", 0.1);
	config->set_value("other]", "tiny", 1e-5);
	config->set_value("other]", "big", 1e300);
	config->set_value("other]", "min", std::numeric_limits<int64_t>::min());
	config->set_value("other]", "up", std::numeric_limits<double>::infinity());
	config->set_value("other]", "down", -std::numeric_limits<double>::infinity());
	config->set_value("other]", "key with space", u8(""));
	// Set last but written first: keys without a section have no header, so after any header they
	// would be read as part of that section.
	config->set_value("", "no_section", false);

	const std::string expected = "no_section=false\n"
								 "\n"
								 "[voice_chat]\n"
								 "\n"
								 "enabled=true\n"
								 "preferred_capture_device_index=2\n"
								 "preferred_capture_device=\"Micro \\\"Ü\\\" C:\\\\in\nline 2 🎤\"\n"
								 "microphone_boost=1.5\n"
								 "playback_amplification=1.0\n"
								 "\n"
								 "[other\\]]\n"
								 "\n"
								 "zero=0.0\n"
								 "tenth=0.1\n"
								 "tiny=1e-05\n"
								 "big=1e+300\n"
								 "min=-9223372036854775808\n"
								 "up=inf\n"
								 "down=inf_neg\n"
								 "\"key with space\"=\"\"\n";
	EXPECT_EQ(standin::utf8(config->encode_to_text()), expected);

	ASSERT_EQ(config->save("user://a.cfg"), godot::OK);
	EXPECT_EQ(dir_.read("a.cfg"), expected);

	// A fresh object, so that what is compared below can come from the file alone.
	Ref<ConfigFile> loaded = make_config();
	ASSERT_EQ(loaded->load("user://a.cfg"), godot::OK);
	// Encoding again and comparing the text covers values, order and escaping in one step.
	EXPECT_EQ(standin::utf8(loaded->encode_to_text()), expected);
	const godot::PackedStringArray sections = loaded->get_sections();
	ASSERT_EQ(sections.size(), 3);
	EXPECT_EQ(sections[0], String(""));
	EXPECT_EQ(sections[1], String("voice_chat"));
	EXPECT_EQ(sections[2], String("other]"));
	EXPECT_EQ(loaded->get_section_keys("voice_chat").size(), 5);
	EXPECT_EQ(loaded->get_value("voice_chat", "preferred_capture_device"), Variant(u8("Micro \"Ü\" C:\\in\nline 2 🎤")));
	// The number types survive through the spelling: 2 is read as an integer, 1.0 as a float,
	// which is why whole floats are written with their ".0".
	EXPECT_EQ(loaded->get_value("voice_chat", "preferred_capture_device_index").get_type(), Variant::INT);
	EXPECT_EQ(loaded->get_value("voice_chat", "playback_amplification").get_type(), Variant::FLOAT);
	EXPECT_EQ(double(loaded->get_value("other]", "tenth")), 0.1);
	EXPECT_EQ(double(loaded->get_value("other]", "big")), 1e300);
	EXPECT_EQ(int64_t(loaded->get_value("other]", "min")), std::numeric_limits<int64_t>::min());
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(ConfigFileTest, ReadsWhatTheEngineAcceptsBeyondItsOwnOutput) {
	Ref<ConfigFile> config = make_config();
	const std::string text = "; written by hand\n"
							 "top = 7 ; a comment after a value\n"
							 "[ voice_chat ]\n"
							 "enabled=false\n"
							 "escapes=\"tab\\tnl\\n\\u00e9\\uD83D\\uDE00\\U01F600\\q\\\"\"\n"
							 "raw=\"é\n€\"\n"
							 "exp=1e3\n"
							 "neg=-5\n"
							 "trailing_dot=1.\n"
							 "huge_int=99999999999999999999\n"
							 "minus_inf=-inf\n"
							 "not_a_number=nan\n"
							 "\"quoted key\"=1\n"
							 "a=1 b=2\n"
							 "enabled=true\n"
							 "gone=1\n"
							 "gone=null\n";
	ASSERT_EQ(config->parse(u8(text)), godot::OK);
	EXPECT_EQ(int64_t(config->get_value("", "top")), 7);
	// The key appears twice, first false and then true; the later one wins.
	EXPECT_TRUE(bool(config->get_value("voice_chat", "enabled")));
	EXPECT_EQ(config->get_value("voice_chat", "escapes"), Variant(u8("tab\tnl\né😀😀q\"")));
	EXPECT_EQ(config->get_value("voice_chat", "raw"), Variant(u8("é\n€")));
	EXPECT_EQ(config->get_value("voice_chat", "exp").get_type(), Variant::FLOAT);
	EXPECT_EQ(double(config->get_value("voice_chat", "exp")), 1000.0);
	EXPECT_EQ(int64_t(config->get_value("voice_chat", "neg")), -5);
	EXPECT_EQ(double(config->get_value("voice_chat", "trailing_dot")), 1.0);
	// Twenty digits do not fit into 64 bits, so the value stops at the largest integer instead of
	// wrapping round.
	EXPECT_EQ(int64_t(config->get_value("voice_chat", "huge_int")), std::numeric_limits<int64_t>::max());
	EXPECT_EQ(double(config->get_value("voice_chat", "minus_inf")), -std::numeric_limits<double>::infinity());
	EXPECT_TRUE(std::isnan(double(config->get_value("voice_chat", "not_a_number"))));
	EXPECT_TRUE(config->has_section_key("voice_chat", "quoted key"));
	EXPECT_TRUE(config->has_section_key("voice_chat", "a"));
	EXPECT_TRUE(config->has_section_key("voice_chat", "b"));
	// Assigning null removes the value set on the line before.
	EXPECT_FALSE(config->has_section_key("voice_chat", "gone"));
}

// Broken text is refused with the engine's parse error, and nothing of it is
// kept: the values held before stay, none of the broken file's are added.
TEST_F(ConfigFileTest, RefusesBrokenTextAndKeepsNothingOfIt) {
	// The text is a std::string because some cases contain NUL bytes, which a plain C string would
	// cut off.
	struct Case {
		const char *what;
		std::string text;
	};
	const std::vector<Case> cases = {
		{ "truncated inside a string", "[voice_chat]\nenabled=true\npreferred_capture_device=\"Micro" },
		{ "truncated after a key", "[voice_chat]\nenabled=true\npreferred_capt" },
		{ "truncated after the equals sign", "[voice_chat]\nenabled=true\nmicrophone_boost=" },
		{ "truncated inside an identifier", "[voice_chat]\nenabled=true\nother=tr" },
		{ "unterminated section header", "[voice_chat\nenabled=true\n" },
		{ "binary garbage", std::string("\x00\x01\xff\xfe=\x80\x81\x02", 8) },
		{ "NUL byte inside a string", std::string("[s]\nenabled=true\nname=\"a\0b\"\n", 28) },
		{ "NUL byte as a value", std::string("[s]\nenabled=true\nname=\0\n", 24) },
		{ "unexpected character", "[s]\nenabled=true\nk=@\n" },
		{ "value type the stand-in does not read", "[s]\nenabled=true\nk=Vector2(1, 2)\n" },
		{ "array", "[s]\nenabled=true\nk=[1, 2]\n" },
		{ "bad escape digits", "[s]\nenabled=true\nk=\"\\u12G4\"\n" },
		{ "unpaired surrogate", "[s]\nenabled=true\nk=\"\\uD83D\"\n" },
		{ "code point out of range", "[s]\nenabled=true\nk=\"\\UFFFFFF\"\n" },
		{ "a huge key that never ends", "[s]\nenabled=true\n" + std::string(1 << 20, 'k') },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Ref<ConfigFile> config = make_config();
		// Held in section "s", which many of the broken texts also use, so a partial merge would
		// show in the encoded text.
		config->set_value("s", "held", 1);
		const std::string path = dir_.write("broken.cfg", c.text);
		EXPECT_EQ(config->load(String::utf8(path.c_str())), godot::ERR_PARSE_ERROR);
		EXPECT_TRUE(engine_errors_contain("ConfigFile parse error at " + path + ":"));
		// An exact comparison catches both a lost old value and an added new one.
		EXPECT_EQ(config->encode_to_text(), String("[s]\n\nheld=1\n"));

		// The same from text in memory (which ends at a NUL byte).
		if (c.text.find('\0') == std::string::npos) {
			EXPECT_EQ(config->parse(u8(c.text)), godot::ERR_PARSE_ERROR);
			EXPECT_TRUE(engine_errors_contain("ConfigFile parse error at <string>:"));
			EXPECT_EQ(config->encode_to_text(), String("[s]\n\nheld=1\n"));
		}
	}
}

// Covers empty files, bytes that are not UTF-8 and a very long line, all of which must load
// without an error code.
TEST_F(ConfigFileTest, LoadsOddButValidFilesAsTheEngineDoes) {
	// Empty and comment-only files hold nothing.
	for (const std::string &text : { std::string(), std::string("; nothing\n\n  \n") }) {
		Ref<ConfigFile> config = make_config();
		ASSERT_EQ(config->load(String::utf8(dir_.write("empty.cfg", text).c_str())), godot::OK);
		EXPECT_TRUE(config->get_sections().is_empty());
	}

	// Bytes that are not UTF-8 become U+FFFD, and the rest of the file loads.
	Ref<ConfigFile> config = make_config();
	// The literal is split because a hex escape takes as many hex digits as follow: without the
	// break, B would be read as part of \xfe.
	const std::string invalid = "[s]\nname=\"A\xff\xfe" "B\"\nenabled=true\n";
	ASSERT_EQ(config->load(String::utf8(dir_.write("invalid.cfg", invalid).c_str())), godot::OK);
	// Two invalid bytes give two replacement characters, not one for the pair.
	EXPECT_EQ(config->get_value("s", "name"), Variant(u8("A\uFFFD\uFFFDB")));
	EXPECT_TRUE(bool(config->get_value("s", "enabled")));

	// A line of several megabytes loads, in one pass.
	const std::string long_name(2 << 20, 'x');
	// The 20-second limit is far above what one pass over 2,097,152 characters needs; it is there
	// to catch work that grows with the square of the length. The steady clock is not disturbed by
	// changes to the system time.
	const auto start = std::chrono::steady_clock::now();
	ASSERT_EQ(config->load(String::utf8(dir_.write("long.cfg", "[s]\nname=\"" + long_name + "\"\n").c_str())),
			godot::OK);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
	EXPECT_EQ(config->get_value("s", "name").operator String().length(), static_cast<int64_t>(long_name.size()));
}

// A missing file and a path that exists but cannot serve as a file give different codes, which
// callers can tell apart.
TEST_F(ConfigFileTest, FileErrorsAreTheEngines) {
	Ref<ConfigFile> config = make_config();
	config->set_value("s", "k", 1);

	EXPECT_EQ(config->load("user://missing.cfg"), godot::ERR_FILE_NOT_FOUND);

	std::filesystem::create_directory(dir_.file("folder.cfg"));
	EXPECT_EQ(config->load("user://folder.cfg"), godot::ERR_FILE_CANT_OPEN);
	EXPECT_EQ(config->save("user://folder.cfg"), godot::ERR_FILE_CANT_OPEN);
	EXPECT_FALSE(godot::FileAccess::file_exists("user://folder.cfg"));

	// A pipe in place of the file is refused at once instead of blocking.
	ASSERT_EQ(::mkfifo(dir_.file("pipe.cfg").c_str(), 0600), 0);
	// Opening a pipe for reading normally waits for a writer. None exists here, so a plain open
	// would hang the test.
	EXPECT_EQ(config->load("user://pipe.cfg"), godot::ERR_FILE_CANT_OPEN);
	EXPECT_FALSE(godot::FileAccess::file_exists("user://pipe.cfg"));

	// Saving does not create missing folders below the user folder.
	EXPECT_EQ(config->save("user://no/such/folder.cfg"), godot::ERR_FILE_CANT_OPEN);
	// The failed loads and saves above leave the config's own values alone.
	EXPECT_EQ(config->get_value("s", "k"), Variant(1));
}

TEST_F(ConfigFileTest, SaveReplacesTheFileWholeInTheUserFolder) {
	// The user folder is created on the first save, as the engine has it.
	const std::filesystem::path user_dir = dir_.path() / "user";
	// Points at a folder that does not exist yet, so the first save has to make it.
	standin::set_user_data_dir(user_dir.string());
	EXPECT_FALSE(godot::FileAccess::file_exists("user://settings.cfg"));

	Ref<ConfigFile> config = make_config();
	config->set_value("s", "k", u8("first"));
	ASSERT_EQ(config->save("user://settings.cfg"), godot::OK);
	EXPECT_TRUE(godot::FileAccess::file_exists("user://settings.cfg"));
	EXPECT_TRUE(godot::FileAccess::file_exists(String::utf8((user_dir / "settings.cfg").c_str())));

	// An empty config encodes to no text, so the second save must bring the file to 0 bytes. Bytes
	// left from the longer first version would show in the size.
	config->clear();
	ASSERT_EQ(config->save("user://settings.cfg"), godot::OK);
	std::vector<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator(user_dir)) {
		names.push_back(entry.path().filename().string());
	}
	EXPECT_EQ(names, std::vector<std::string>{ "settings.cfg" }); // no temporary file left
	EXPECT_EQ(std::filesystem::file_size(user_dir / "settings.cfg"), 0u);
}

// Sections and keys keep the order in which they were first set: "z" joins section "a" although
// "b" was opened in between, and setting "x" again changes its value but not its place.
TEST_F(ConfigFileTest, KeysAndSectionsFollowTheEngine) {
	Ref<ConfigFile> config = make_config();
	config->set_value("a", "x", 1);
	config->set_value("b", "y", 2);
	config->set_value("a", "z", 3);
	config->set_value("a", "x", 4); // keeps its place
	EXPECT_EQ(config->encode_to_text(), String("[a]\n\nx=4\nz=3\n\n[b]\n\ny=2\n"));

	// A null value erases the key, and the section with its last key.
	config->set_value("b", "y", Variant());
	EXPECT_FALSE(config->has_section("b"));

	// With a default given, a missing key is an ordinary answer and records no error. Without one,
	// the result is null and an engine error is recorded.
	EXPECT_EQ(config->get_value("a", "missing", 9), Variant(9));
	EXPECT_TRUE(standin::take_engine_errors().empty());
	EXPECT_TRUE(config->get_value("a", "missing").get_type() == Variant::NIL);
	EXPECT_TRUE(engine_errors_contain("Couldn't find the given section \"a\" and key \"missing\""));
	// Section "b" went away with its last key above, so asking for its keys is an error and yields
	// an empty list.
	EXPECT_TRUE(config->get_section_keys("b").is_empty());
	EXPECT_TRUE(engine_errors_contain("Cannot get keys from nonexistent section \"b\"."));

	// Values the stand-in cannot write are refused at once.
	config->set_value("a", "v", godot::Vector2(1, 2));
	EXPECT_FALSE(config->has_section_key("a", "v"));
	EXPECT_TRUE(engine_errors_contain("values of type Vector2 are not supported"));

	config->clear();
	EXPECT_TRUE(config->get_sections().is_empty());

	// The object arrives as a plain pointer; putting it into a Ref takes over its reference count,
	// so it is released with the Ref.
	Ref<ConfigFile> made(godot::Object::cast_to<ConfigFile>(godot::ClassDB::instantiate("ConfigFile")));
	EXPECT_TRUE(made.is_valid());
	EXPECT_TRUE(godot::ClassDB::class_exists("FileAccess"));
}

} // namespace
