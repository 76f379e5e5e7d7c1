#pragma once

#include "fake_audio_backend.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <project.hpp>

#include <memory>

class GameScreen;
class GameSessionData;
class GameSyncCoordinator;

namespace qv_test {

// A game screen on the project's scene, with the project's autoloads, input
// map and scenes read in place, a user data folder of the test's own and the
// fake sound card. The test fills the session, then starts the game.
class GameScreenFixture : public EngineTest {
protected:
	LogCapture log_;
	TempDir user_dir_;
	std::unique_ptr<FakeAudioBackend> audio_;
	GameSessionData *session_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	GameScreen *screen_ = nullptr;

	explicit GameScreenFixture(const char *p_user_dir_prefix) : user_dir_(p_user_dir_prefix) {}

	// Once per process, in the library's order: the bindings keep a class for
	// the program's life. A suite of its own registers its own classes after.
	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	// The fake sound card: one default microphone and loudspeaker.
	virtual FakeAudioBackend::Options sound_card() const;
	// The project's autoloads under the root, as the engine adds them.
	virtual void add_autoloads(const standin::ProjectConfig &p_config);

	// The screen as the loading screen puts it in place: under the root, the
	// current scene.
	void start_game();
};

} // namespace qv_test
