#pragma once

// The microphone tester and the settings screen on the project's scenes, read
// in place, with the project's autoloads and input map, a sound card of the
// test's own and a temporary user folder.

#include "fake_audio_backend.hpp"
#include "game_screen_classes.hpp"
#include "project_in_place.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include "project.hpp"

#include "autoload/settings.hpp"
#include "util/logger.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <standin/input_actions.hpp>
#include <standin/os_permissions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace qv_test {

class VoiceSettingsTest : public EngineTest {
protected:
	LogCapture log_;
	TempDir user_dir_{ "qv-voice-settings" };
	std::unique_ptr<FakeAudioBackend> audio_;
	VoiceChat *voice_ = nullptr;
	Settings *settings_ = nullptr;

	static void SetUpTestSuite() {
		// Once per process, in the library's order: the bindings keep a class
		// for the program's life.
		static const bool registered = [] {
			init_logger();
			register_game_screen_classes();
			return true;
		}();
		(void)registered;
	}

	// Two named devices each way, the first of each the default.
	static FakeAudioBackend::Options two_devices_each() {
		FakeAudioBackend::Options options;
		options.capture = { { "Desk Mic", true }, { "Headset Mic", false } };
		options.playback = { { "Speakers", true }, { "Headphones", false } };
		return options;
	}

	void SetUp() override { EngineTest::SetUp(); }

	// The engine as it starts the project: the autoloads under /root, the
	// sound card in place before the voice chat node opens its context.
	void start(FakeAudioBackend::Options p_sound_card = two_devices_each()) {
		standin::set_user_data_dir(user_dir_.path().string());
		standin::ProjectConfig config;
		std::string project_error;
		ASSERT_TRUE(open_project(QV_PROJECT_DIR, config, project_error)) << project_error;
		audio_ = std::make_unique<FakeAudioBackend>(std::move(p_sound_card));
		audio_->install();
		standin::add_autoloads(tree(), config.autoloads);
		voice_ = root()->get_node<VoiceChat>("GlobalVoiceChat");
		settings_ = root()->get_node<Settings>("Settings");
		ASSERT_NE(voice_, nullptr);
		ASSERT_NE(settings_, nullptr);
	}

	void TearDown() override {
		// The nodes go before the sound card their context runs on.
		host_.reset();
		audio_.reset();
	}

	// The scene's root, added under /root as the current scene.
	template <typename T>
	T *open(const char *p_path) {
		const godot::Ref<godot::PackedScene> scene = godot::ResourceLoader::get_singleton()->load(p_path);
		if (!scene.is_valid()) {
			ADD_FAILURE() << "cannot load " << p_path;
			return nullptr;
		}
		T *node = godot::Object::cast_to<T>(scene->instantiate());
		if (node == nullptr) {
			ADD_FAILURE() << p_path << " is not of the expected class";
			return nullptr;
		}
		root()->add_child(node);
		tree()->set_current_scene(node);
		return node;
	}

	std::string settings_file() const { return user_dir_.file("settings.cfg"); }
	bool settings_file_exists() const { return std::filesystem::exists(settings_file()); }
	std::string settings_text() const {
		std::ifstream in(settings_file());
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}
	void write_settings(const std::string &p_text) const { user_dir_.write("settings.cfg", p_text); }
};

} // namespace qv_test
