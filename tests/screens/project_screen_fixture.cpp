/*
 * Brings the game's project up in place for the screen tests. After the classes are registered,
 * SetUp points user data at a temporary folder, opens the project, installs the fake sound card,
 * adds the autoloads and looks up the nodes tests use. Derived fixtures change single steps
 * through the virtual functions.
 */
#include "project_screen_fixture.hpp"

#include "game_screen_classes.hpp"
#include "project_in_place.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/sync_manager.hpp"
#include "screens/game_screen.hpp"
#include "util/logger.hpp"
#include "voice_chat/voice_chat.hpp"

#include <standin/user_data.hpp>

#include <string>
#include <utility>

using namespace godot;

namespace qv_test {

namespace {

constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";

} // namespace

void ProjectScreenTest::SetUpTestSuite() {
	// GoogleTest calls this for each suite built on the fixture; the static's initializer runs
	// only the first time.
	static const bool registered = [] {
		init_logger();
		register_game_screen_classes();
		return true;
	}();
	(void)registered;
}

void ProjectScreenTest::SetUp() {
	EngineTest::SetUp();
	before_project();
	// A skip or fatal assertion returns from before_project() alone, so SetUp has to check for it
	// here.
	if (IsSkipped() || HasFatalFailure()) {
		return;
	}
	standin::set_user_data_dir(user_dir_.path().string());
	standin::ProjectConfig config;
	std::string project_error;
	ASSERT_TRUE(open_project(project_dir(), config, project_error)) << project_error;
	audio_ = std::make_unique<FakeAudioBackend>(sound_card());
	// Installed before the autoloads exist, so one that opens audio on entering the tree meets the
	// fake.
	audio_->install();
	add_autoloads(config);
	session_ = root()->get_node<GameSessionData>("GameSessionData");
	sync_ = root()->get_node<SyncManager>("SyncManager");
	voice_ = root()->get_node<VoiceChat>("GlobalVoiceChat");
	coordinator_ = root()->get_node<GameSyncCoordinator>("GlobalGameSyncCoordinator");
	ASSERT_NE(session_, nullptr);
	ASSERT_NE(voice_, nullptr);
	ASSERT_NE(coordinator_, nullptr);
}

void ProjectScreenTest::TearDown() {
	// The nodes go before the sound card their context runs on.
	host_.reset();
	audio_.reset();
}

std::string ProjectScreenTest::project_dir() const {
	return QV_PROJECT_DIR;
}

FakeAudioBackend::Options ProjectScreenTest::sound_card() const {
	FakeAudioBackend::Options options;
	options.capture = { { "Mic", true } };
	options.playback = { { "Speaker", true } };
	return options;
}

void ProjectScreenTest::add_autoloads(const standin::ProjectConfig &p_config) {
	standin::add_autoloads(tree(), p_config.autoloads);
}

void GameScreenFixture::start_game() {
	screen_ = enter<GameScreen>(GAME_SCREEN);
	ASSERT_NE(screen_, nullptr);
}

} // namespace qv_test
