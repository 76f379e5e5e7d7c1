#include "autoload/settings.hpp"

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>
#include <standin/user_data.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *SETTINGS_FILE = "settings.cfg";

class SettingsTest : public ::testing::Test {
protected:
	// Declared before the host, so the directory is destroyed after it and outlives the engine
	// that uses it.
	qv_test::TempDir dir_;
	standin::EngineHost host_;
	Settings *settings_ = nullptr;

	void SetUp() override { standin::set_user_data_dir(dir_.path().string()); }

	// The autoload node, made as at a start of the game; any earlier one goes.
	Settings *start() {
		// The old node has to go first: Godot renames a new child whose name a sibling already
		// has, and the lookup of /root/Settings would then find the old node.
		if (settings_ != nullptr) {
			godot::memdelete(settings_);
		}
		settings_ = memnew(Settings);
		settings_->set_name("Settings");
		host_.tree()->get_root()->add_child(settings_);
		return host_.tree()->get_root()->get_node<Settings>("/root/Settings");
	}

	bool file_exists() const { return std::filesystem::exists(dir_.file(SETTINGS_FILE)); }
};

void expect_defaults(const Settings &p_settings) {
	EXPECT_FALSE(p_settings.is_voice_chat_enabled());
	EXPECT_EQ(p_settings.get_preferred_capture_device(), std::make_pair(0, std::string()));
	EXPECT_EQ(p_settings.get_preferred_playback_device(), std::make_pair(0, std::string()));
	EXPECT_EQ(p_settings.get_microphone_boost(), 1.0);
	EXPECT_EQ(p_settings.get_playback_amplification(), 1.0);
}

// The log line at that level from the settings node, with that message.
bool logged(const qv_test::LogCapture &p_log, const std::string &p_level, const std::string &p_message) {
	// The message is tied to the separator in front of it but not to the end of the line, so a
	// leading part of a message matches too. The line number after "settings.cpp:" is left open.
	for (const std::string &line : p_log.lines()) {
		if (line.find("| " + p_level + " | settings.cpp:") != std::string::npos &&
				line.find("| " + p_message) != std::string::npos) {
			return true;
		}
	}
	return false;
}

TEST_F(SettingsTest, FirstStartGivesTheDefaultsAndWritesNothing) {
	qv_test::LogCapture log;
	Settings *settings = start();
	ASSERT_NE(settings, nullptr);
	// Despite its wording, the message comes with no new file, as the last check of this test
	// shows.
	EXPECT_TRUE(logged(log, "warning", "No settings file found at user://settings.cfg. Creating a new one."));
	expect_defaults(*settings);
	EXPECT_FALSE(settings->is_processing());
	EXPECT_FALSE(settings->is_physics_processing());
	EXPECT_FALSE(settings->is_processing_input());

	host_.run_frames(2);
	settings->set_voice_chat_enabled(true); // changed but not saved
	host_.shutdown();
	settings_ = nullptr;
	EXPECT_FALSE(file_exists());
}

TEST_F(SettingsTest, SavedSettingsSurviveARestartWithTheirNamesIntact) {
	const std::string capture_name = "Micro «Jürgen» 🎤";
	const std::string playback_name = "Haut-parleurs \"Ünïcödé\" C:\\ – 声";
	Settings *settings = start();
	settings->set_voice_chat_enabled(true);
	settings->set_preferred_capture_device(1, capture_name);
	settings->set_preferred_playback_device(2, playback_name);
	settings->set_microphone_boost(2.5);
	settings->set_playback_amplification(0.5);

	qv_test::LogCapture log;
	ASSERT_TRUE(settings->save_settings());
	EXPECT_TRUE(logged(log, "info", "Successfully saved settings to: user://settings.cfg"));
	// The engine's own text, so that the engine reads the file as well.
	EXPECT_EQ(dir_.read(SETTINGS_FILE),
			"[voice_chat]\n\n"
			"enabled=true\n"
			"preferred_capture_device_index=1\n"
			"preferred_capture_device=\"Micro «Jürgen» 🎤\"\n"
			"preferred_playback_device_index=2\n"
			"preferred_playback_device=\"Haut-parleurs \\\"Ünïcödé\\\" C:\\\\ – 声\"\n"
			"microphone_boost=2.5\n"
			"playback_amplification=0.5\n");

	settings->set_microphone_boost(1.5); // not saved: lost at the restart
	log.clear();
	settings = start();
	// Seven settings: the enabled flag, an index and a name for each of the two devices, and the
	// two gain values.
	EXPECT_TRUE(
			logged(log, "info", "Successfully loaded settings from user://settings.cfg. Sections count: 1, Settings count: 7"));
	EXPECT_TRUE(settings->is_voice_chat_enabled());
	EXPECT_EQ(settings->get_preferred_capture_device(), std::make_pair(1, capture_name));
	EXPECT_EQ(settings->get_preferred_playback_device(), std::make_pair(2, playback_name));
	EXPECT_EQ(settings->get_microphone_boost(), 2.5);
	EXPECT_EQ(settings->get_playback_amplification(), 0.5);
}

TEST_F(SettingsTest, ClearingEmptiesMemoryAndTheNextSaveWritesNoSection) {
	Settings *settings = start();
	settings->set_voice_chat_enabled(true);
	settings->set_preferred_capture_device(3, "Mic");
	ASSERT_TRUE(settings->save_settings());
	const std::string saved = dir_.read(SETTINGS_FILE);

	// Clearing touches memory only: the file still holds the saved text until the next save.
	settings->clear_settings();
	expect_defaults(*settings);
	EXPECT_EQ(dir_.read(SETTINGS_FILE), saved);

	// The defaults are not written out after clearing. The file then has no section, so the next
	// start counts 0 and 0 but still reports a successful load.
	ASSERT_TRUE(settings->save_settings());
	EXPECT_EQ(dir_.read(SETTINGS_FILE), "");
	qv_test::LogCapture log;
	settings = start();
	EXPECT_TRUE(
			logged(log, "info", "Successfully loaded settings from user://settings.cfg. Sections count: 0, Settings count: 0"));
	expect_defaults(*settings);
}

TEST_F(SettingsTest, ReadsAFileAsTheEngineWritesItAndCountsEverySection) {
	dir_.write(SETTINGS_FILE,
			"[voice_chat]\n\n"
			"enabled=true\n"
			"preferred_playback_device_index=4\n"
			"preferred_playback_device=\"Casque \\\"USB\\\"\"\n"
			"\n"
			"[other]\n\n"
			"preferred_capture_device_index=9\n");
	qv_test::LogCapture log;
	Settings *settings = start();
	// The counts cover the whole file: three settings in [voice_chat] and one in [other] make 4,
	// although the one in [other] is not used.
	EXPECT_TRUE(
			logged(log, "info", "Successfully loaded settings from user://settings.cfg. Sections count: 2, Settings count: 4"));
	EXPECT_TRUE(settings->is_voice_chat_enabled());
	EXPECT_EQ(settings->get_preferred_playback_device(), std::make_pair(4, std::string("Casque \"USB\"")));
	// Only the voice chat section holds settings.
	EXPECT_EQ(settings->get_preferred_capture_device(), std::make_pair(0, std::string()));
	// A key that is absent from the section falls back to its default.
	EXPECT_EQ(settings->get_microphone_boost(), 1.0);
}

// A file that another program cut short or filled with garbage: the load
// fails with the error line and every setting keeps its default, including
// those stored before the damage; nothing is written.
TEST_F(SettingsTest, BrokenFilesFailToLoadAndLeaveTheDefaults) {
	// Two valid lines come before most kinds of damage. If the load kept what it had read so far,
	// voice chat would be on and the boost 2.0, and expect_defaults() would fail.
	const std::string head = "[voice_chat]\n\nenabled=true\nmicrophone_boost=2.0\n";
	// Strings with NUL bytes need an explicit length, or they would end at the first NUL. For the
	// capture device line that is 24 for the key, 1 for the equals sign, 2 quotes, 4 for the value
	// and 1 for the newline, 32 in all. The last case adds 1 << 20, or 1048576, characters.
	const std::vector<std::pair<const char *, std::string>> cases = {
		{ "truncated inside a string", head + "preferred_capture_device=\"Micro" },
		{ "truncated inside a key", head + "preferred_capt" },
		{ "truncated after the equals sign", head + "playback_amplification=" },
		{ "unterminated section header", "[voice_chat\nenabled=true\n" },
		{ "binary garbage", head + std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\x00=\x89PNG\r\n\x1a\n", 18) },
		{ "NUL bytes", head + std::string("preferred_capture_device=\"a\0\0b\"\n", 32) },
		{ "a huge line that never ends", head + std::string(1 << 20, 'A') },
	};
	for (const auto &[what, content] : cases) {
		SCOPED_TRACE(what);
		dir_.write(SETTINGS_FILE, content);
		// A new capture in each round, so an error line from an earlier case cannot satisfy the
		// check.
		qv_test::LogCapture log;
		Settings *settings = start();
		EXPECT_TRUE(logged(log, "error", "Failed to load settings from user://settings.cfg. Reason: ERR_PARSE_ERROR"))
				<< log.text();
		expect_defaults(*settings);
		// A repeated load on the running node has to fail in the same way, again without changing
		// a setting.
		EXPECT_FALSE(settings->load_settings());
		expect_defaults(*settings);
		EXPECT_EQ(dir_.read(SETTINGS_FILE), content);
	}
	standin::clear_engine_errors();
}

TEST_F(SettingsTest, OddButReadableFilesLoad) {
	// An empty file holds no settings.
	dir_.write(SETTINGS_FILE, "");
	qv_test::LogCapture log;
	// Unlike a missing file, an empty one counts as loaded: an info line with zero counts, not the
	// warning.
	Settings *settings = start();
	EXPECT_TRUE(
			logged(log, "info", "Successfully loaded settings from user://settings.cfg. Sections count: 0, Settings count: 0"));
	expect_defaults(*settings);

	// Bytes that are not UTF-8 in a device name become U+FFFD, as in the
	// engine; the name then matches no device, and the other settings stay.
	dir_.write(SETTINGS_FILE, "[voice_chat]\n\nenabled=true\npreferred_capture_device_index=1\n"
							  "preferred_capture_device=\"Mic\xff\"\n");
	settings = start();
	EXPECT_TRUE(settings->is_voice_chat_enabled());
	// The single byte FF comes back as EF BF BD, the UTF-8 form of U+FFFD, so the name grows from
	// 4 bytes to 6.
	EXPECT_EQ(settings->get_preferred_capture_device(), std::make_pair(1, std::string("Mic\xef\xbf\xbd")));
	standin::clear_engine_errors();
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileCountsAsNoFileAndSavingFails) {
	// The path exists but is not a file, so the start takes the branch for a missing file, with a
	// warning and not a load error.
	std::filesystem::create_directory(dir_.file(SETTINGS_FILE));
	qv_test::LogCapture log;
	Settings *settings = start();
	EXPECT_TRUE(logged(log, "warning", "No settings file found at user://settings.cfg. Creating a new one."));
	expect_defaults(*settings);

	settings->set_microphone_boost(2.0);
	// A failed save returns false and leaves the boost of 2.0 in memory and the folder in place.
	EXPECT_FALSE(settings->save_settings());
	EXPECT_TRUE(logged(log, "error", "Failed to save settings to user://settings.cfg. Reason: ERR_FILE_CANT_OPEN"));
	EXPECT_EQ(settings->get_microphone_boost(), 2.0);
	EXPECT_TRUE(std::filesystem::is_directory(dir_.file(SETTINGS_FILE)));
}

} // namespace
