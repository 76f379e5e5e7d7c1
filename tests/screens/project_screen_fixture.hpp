#pragma once

#include "fake_audio_backend.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <project.hpp>

#include <memory>
#include <string>

class GameScreen;
class GameSessionData;
class GameSyncCoordinator;
class SyncManager;
class VoiceChat;

namespace qv_test {

// A screen of the game's project, with the project's autoloads, input map
// and scenes read in place, a user data folder of the test's own and the fake
// sound card. The one fixture the screen tests build theirs on.
class ProjectScreenTest : public EngineTest {
protected:
	LogCapture log_;
	TempDir user_dir_;
	std::unique_ptr<FakeAudioBackend> audio_;
	GameSessionData *session_ = nullptr;
	SyncManager *sync_ = nullptr;
	VoiceChat *voice_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;

	explicit ProjectScreenTest(const char *p_user_dir_prefix) : user_dir_(p_user_dir_prefix) {}

	// Once per process, in the library's order: the bindings keep a class for
	// the program's life. A suite of its own registers its own classes after.
	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	// Called in SetUp before the project is read; a skip or a fatal failure
	// there ends SetUp.
	virtual void before_project() {}
	// The project folder the screens are read from: the game's own.
	virtual std::string project_dir() const;
	// The fake sound card: one default microphone and loudspeaker.
	virtual FakeAudioBackend::Options sound_card() const;
	// The project's autoloads under the root, as the engine adds them.
	virtual void add_autoloads(const standin::ProjectConfig &p_config);

	// The screen as the loading screen puts it in place: under the root, the
	// current scene. Null, with the test failed, when it is not a T.
	template <typename T>
	T *enter(const char *p_path) {
		const godot::Ref<godot::PackedScene> scene = godot::ResourceLoader::get_singleton()->load(p_path);
		EXPECT_TRUE(scene.is_valid()) << p_path;
		if (scene.is_null()) {
			return nullptr;
		}
		T *screen = godot::Object::cast_to<T>(scene->instantiate());
		EXPECT_NE(screen, nullptr) << p_path;
		if (screen != nullptr) {
			root()->add_child(screen);
			tree()->set_current_scene(screen);
		}
		return screen;
	}
};

// A project screen test whose screen is the game screen.
class GameScreenFixture : public ProjectScreenTest {
protected:
	GameScreen *screen_ = nullptr;

	using ProjectScreenTest::ProjectScreenTest;

	// The game screen put in place.
	void start_game();
};

} // namespace qv_test
