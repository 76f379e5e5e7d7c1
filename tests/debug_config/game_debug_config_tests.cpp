/*
 * Builds GameDebugConfig from small property files and compares its getters and its log output
 * with what each file should give. Each case gets its own temporary folder, with the file written,
 * left out, or replaced by something that cannot be read. A log capture is opened before the
 * config is constructed, so whatever the constructor logs lands in it. The expected hosts and the
 * relay's user name come from build macros, while the port and version fallbacks are written out
 * in the cases.
 */
#include "debug_config/game_debug_config.hpp"

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The defaults are taken from the build, so the fallback cases hold for whichever hosts it was
// configured with.
constexpr const char *DEFAULT_HOST = QV_SYNC_DEFAULT_HOST;
constexpr const char *DEFAULT_STUN_HOST = QV_STUN_DEFAULT_HOST;
constexpr const char *DEFAULT_TURN_HOST = QV_TURN_DEFAULT_HOST;
constexpr const char *DEFAULT_TURN_USERNAME = QV_TURN_DEFAULT_USERNAME;

// One file and what must come of it. A "{path}" in the message stands for the file's path, which
// is known when the case runs and not before.
struct Case {
	const char *what;
	const char *content; // null: no file at the path
	std::string host;
	std::string port;
	std::string version;
	const char *level; // null: nothing is logged
	const char *message;
};

TEST(GameDebugConfigTest, ReadsOverridesOrFallsBackToDefaults) {
	// The property counts fit the entries at the top level of the file: game alone gives 1,
	// enabled beside game gives 2, however many values are nested inside. A file that sets part of
	// the values keeps the defaults for the rest, as with port 9000 and the default host. The
	// syntax error and the unknown directive come with version 7, yet the default version is
	// expected: a file that fails to parse contributes nothing.
	const std::vector<Case> cases = {
		{ "no file", nullptr, DEFAULT_HOST, "443", "20240213", nullptr, nullptr },
		{ "switched off", "enabled false\ngame\n{\n  version 7\n  sync_server\n  {\n    host dev.example\n  }\n}\n",
				DEFAULT_HOST, "443", "20240213", "warning", "Debug property file is found but it is not enabled" },
		{ "only the version", "game\n{\n  version 1\n}\n", DEFAULT_HOST, "443", "1", "info",
				"Successfully parsed the debug property file {path} with 1 properties" },
		{ "everything", "enabled true\ngame\n{\n  version 20250101\n  sync_server\n  {\n    host sync.dev.example\n"
						"    port 8443\n  }\n}\n",
				"sync.dev.example", "8443", "20250101", "info",
				"Successfully parsed the debug property file {path} with 2 properties" },
		{ "enabled is not a boolean", "enabled maybe\ngame\n{\n  sync_server\n  {\n    port 9000\n  }\n}\n", DEFAULT_HOST,
				"9000", "20240213", "info", "Successfully parsed the debug property file {path} with 2 properties" },
		{ "syntax error", "game\n{\n  version 7\n", DEFAULT_HOST, "443", "20240213", nullptr, nullptr },
		{ "unknown directive", "#define x\ngame\n{\n  version 7\n}\n", DEFAULT_HOST, "443", "20240213", nullptr, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		qv_test::TempDir dir;
		const std::string path = c.content != nullptr ? dir.write("quornvale.info", c.content) : dir.file("quornvale.info");
		// Opened before the config is built; a capture started later would miss what the
		// constructor logs.
		qv_test::LogCapture log;
		const GameDebugConfig config(path);
		EXPECT_EQ(config.get_sync_host(), c.host);
		EXPECT_EQ(config.get_sync_port(), c.port);
		EXPECT_EQ(config.get_game_version(), c.version);
		if (c.level == nullptr) {
			EXPECT_EQ(log.text(), "");
			continue;
		}
		std::string message = c.message;
		// Replaces the six characters of "{path}"; messages without it are compared as they stand.
		if (const size_t at = message.find("{path}"); at != std::string::npos) {
			message.replace(at, 6, path);
		}
		ASSERT_EQ(log.lines().size(), 1u) << log.text();
		const std::string line = log.lines().front();
		// The match stops at the colon after the source file's name, so the position within that
		// file may change without breaking the test.
		EXPECT_NE(line.find(std::string("| ") + c.level + " | game_debug_config.cpp:"), std::string::npos) << line;
		EXPECT_NE(line.find("| " + message), std::string::npos) << line;
	}
}

TEST(GameDebugConfigTest, UnreadableFilesFallBackSilently) {
	qv_test::TempDir dir;
	// A folder in place of the file, and a file that includes itself.
	std::filesystem::create_directory(dir.file("folder.info"));
	// The path is needed before the file exists, because the file's own text has to name it.
	const std::string looping = dir.file("looping.info");
	dir.write("looping.info", "game\n{\n  version 3\n}\n#include \"" + looping + "\"\n");
	for (const std::string &path : { dir.file("folder.info"), looping }) {
		SCOPED_TRACE(path);
		qv_test::LogCapture log;
		const GameDebugConfig config(path);
		// Version 3 stands ahead of the endless include and is still not taken over.
		EXPECT_EQ(config.get_game_version(), "20240213");
		EXPECT_EQ(config.get_sync_host(), DEFAULT_HOST);
		EXPECT_EQ(log.text(), "");
	}
}

// The ICE servers: the build's defaults, the file's values, and a password
// that only the file gives and that no log line shows.
TEST(GameDebugConfigTest, IceServersComeFromTheFileOrTheBuildAndThePasswordFromTheFileOnly) {
	constexpr const char *PASSWORD = "v3ry-s3cret~relay!password#with?51printable.chars:)";
	struct IceCase {
		const char *what;
		const char *content;
		std::string stun_host;
		std::string turn_host;
		std::string turn_username;
		std::string turn_password;
	};
	// Quoted in the file, since the password holds punctuation such as a hash sign.
	const std::string all = std::string("game\n{\n  ice\n  {\n    stun_host stun.dev.example\n"
										"    turn_host turn.dev.example\n    turn_username tester\n"
										"    turn_password \"") +
			PASSWORD + "\"\n  }\n}\n";
	// The same body behind the switch, so a difference in the result can come from the switch
	// alone.
	const std::string off = "enabled false\n" + all;
	// The content pointers borrow from the two strings above, which must outlive the loop.
	const IceCase cases[] = {
		{ "no file", nullptr, DEFAULT_STUN_HOST, DEFAULT_TURN_HOST, DEFAULT_TURN_USERNAME, "" },
		{ "everything", all.c_str(), "stun.dev.example", "turn.dev.example", "tester", PASSWORD },
		{ "switched off", off.c_str(), DEFAULT_STUN_HOST, DEFAULT_TURN_HOST, DEFAULT_TURN_USERNAME, "" },
		{ "only the relay's host", "game\n{\n  ice\n  {\n    turn_host 127.0.0.1\n  }\n}\n", DEFAULT_STUN_HOST,
				"127.0.0.1", DEFAULT_TURN_USERNAME, "" },
	};
	EXPECT_EQ(std::string(DEFAULT_TURN_USERNAME), "quornvale");
	// Pins the length, so an accidental edit of the literal shows up here.
	EXPECT_EQ(std::string(PASSWORD).size(), 51u);
	for (const IceCase &c : cases) {
		SCOPED_TRACE(c.what);
		qv_test::TempDir dir;
		const std::string path = c.content != nullptr ? dir.write("quornvale.info", c.content) : dir.file("quornvale.info");
		qv_test::LogCapture log;
		const GameDebugConfig config(path);
		EXPECT_EQ(config.get_stun_host(), c.stun_host);
		EXPECT_EQ(config.get_turn_host(), c.turn_host);
		EXPECT_EQ(config.get_turn_username(), c.turn_username);
		EXPECT_EQ(config.get_turn_password(), c.turn_password);
		// Checked in each case, including the switched-off file that contains the password without
		// its being used.
		EXPECT_EQ(log.text().find(PASSWORD), std::string::npos) << log.text();
	}
}

} // namespace
