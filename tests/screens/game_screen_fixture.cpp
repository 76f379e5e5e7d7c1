/*
 * Builds the world a game screen test plays in, each stage resting on the one before: classes
 * once, then for each test the user folder, project configuration, sound card and autoloads, and
 * the screen itself only when start_game() is called. The session and coordinator pointers are
 * borrowed from the scene tree, so they are not valid after TearDown().
 */
#include "game_screen_fixture.hpp"

#include "game_screen_classes.hpp"
#include "project_in_place.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "screens/game_screen.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <standin/user_data.hpp>

#include <string>
#include <utility>

using namespace godot;

namespace qv_test {

namespace {

constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";

} // namespace

void GameScreenFixture::SetUpTestSuite() {
	// The static's initializer runs once, even when several suites in one process call this
	// function.
	static const bool registered = [] {
		init_logger();
		register_game_screen_classes();
		return true;
	}();
	(void)registered;
}

void GameScreenFixture::SetUp() {
	EngineTest::SetUp();
	standin::set_user_data_dir(user_dir_.path().string());
	standin::ProjectConfig config;
	std::string project_error;
	ASSERT_TRUE(open_project(QV_PROJECT_DIR, config, project_error)) << project_error;
	// The virtual call picks up a derived suite's devices; installed before the autoloads, so
	// nodes created there already find this backend.
	audio_ = std::make_unique<FakeAudioBackend>(sound_card());
	audio_->install();
	add_autoloads(config);
	session_ = root()->get_node<GameSessionData>("GameSessionData");
	coordinator_ = root()->get_node<GameSyncCoordinator>("GlobalGameSyncCoordinator");
	ASSERT_NE(session_, nullptr);
	ASSERT_NE(coordinator_, nullptr);
}

void GameScreenFixture::TearDown() {
	// The nodes go before the sound card their context runs on.
	host_.reset();
	audio_.reset();
}

FakeAudioBackend::Options GameScreenFixture::sound_card() const {
	FakeAudioBackend::Options options;
	options.capture = { { "Mic", true } };
	options.playback = { { "Speaker", true } };
	return options;
}

void GameScreenFixture::add_autoloads(const standin::ProjectConfig &p_config) {
	standin::add_autoloads(tree(), p_config.autoloads);
}

void GameScreenFixture::start_game() {
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(GAME_SCREEN);
	// A failed assertion leaves only this function, so callers check HasFatalFailure() before
	// using screen_.
	ASSERT_TRUE(scene.is_valid());
	screen_ = Object::cast_to<GameScreen>(scene->instantiate());
	ASSERT_NE(screen_, nullptr);
	root()->add_child(screen_);
	// The engine accepts only a child of the root as current scene, hence add_child() first.
	tree()->set_current_scene(screen_);
}

} // namespace qv_test
