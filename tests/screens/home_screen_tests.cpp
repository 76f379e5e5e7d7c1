// The home screen on the project's scene with the project's autoloads: what
// entering it stops, where its buttons lead and how it ends the program.

#include "menu_screen_fixture.hpp"

#include "ice_test_peer.hpp"
#include "support/turn_server.hpp"

#include "multiplayer/juice/juice_manager.hpp"
#include "screens/home_screen.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/core/object.hpp>

#include <standin/gui_press.hpp>

#include <atomic>
#include <cstdint>
#include <limits>

using namespace godot;

namespace {

// Checks the home screen by its effects on the objects around it. Each test enters the scene
// through the fixture, then reads the Sync link, the ICE streams, the audio devices, the resource
// loader and the log, all of which outlive the screen. Entering has to tear down what a lobby left
// running and request the lobby scene; the buttons then switch scenes through the loading screen
// or end the main loop. Checks that something has stopped first assert that it was running, since
// they would otherwise pass on a fixture that never started it.
constexpr const char *HOME_SCREEN = "res://screens/HomeScreen.tscn";
constexpr int64_t LOCAL_ID = 1;
constexpr int64_t OTHER_ID = 2;

class HomeScreenTest : public qv_test::MenuScreenTest {
protected:
	// Wraps the traversal manager's three callbacks in a real Juice transport, so streams made in
	// these tests gather candidates on an agent thread and write the Juice log lines waited for
	// below.
	NetworkTraversalManager::ICEManagerFactory transport() override {
		return [](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
					   const ICEMessageCallback &p_message) {
			return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, qv_test::loopback_settings());
		};
	}

	Button *button(HomeScreen *p_screen, const char *p_name) const { return p_screen->get_node<Button>(p_name); }
};

// A lobby's leftovers: the Sync link up, a stream through the relay whose
// gathering reports to the lobby's function, both audio devices running.
TEST_F(HomeScreenTest, EnteringClosesTheSyncLinkStopsIceAndTheAudioDevices) {
	std::string reason;
	if (!start_service(reason)) {
		GTEST_SKIP() << reason;
	}
	// Declared before the relay, so the folder is destroyed after the relay that works in it.
	qv_test::TempDir relay_dir{ "qv-home-relay" };
	qv_test::TurnServer relay{ relay_dir.path() };
	ASSERT_TRUE(relay.start(&reason)) << reason;

	ASSERT_TRUE(connect_sync()) << log_.text();
	// Called on the agent's thread; read on the test's.
	std::atomic<int> lobby_gathering_calls{ 0 };
	traversal_->set_on_candidate_gathering_complete(
			[&](int64_t, int64_t, bool) { lobby_gathering_calls.fetch_add(1); });
	ASSERT_TRUE(traversal_->create_stream(qv_test::relay_options(relay, LOCAL_ID, OTHER_ID, 7)));
	// Proves the callback is wired up. Without this first call, the unchanged count at the end
	// would say nothing about the screen having removed it.
	ASSERT_TRUE(qv_test::wait_until([&] { return lobby_gathering_calls.load() == 1; })) << log_.text();
	ASSERT_TRUE(traversal_->get_stream_id(OTHER_ID).has_value());
	ASSERT_TRUE(voice_->update_device_info());
	ASSERT_TRUE(voice_->start_capture_device(0)) << log_.text();
	ASSERT_TRUE(voice_->start_playback_device(0)) << log_.text();
	ASSERT_EQ(audio_->open_devices(), 2u);

	ASSERT_NE(enter<HomeScreen>(HOME_SCREEN), nullptr);
	EXPECT_FALSE(sync_->is_connected());
	// The close reaches the service on its own time, so the list is read only after one closed
	// connection is there.
	ASSERT_TRUE(service_->wait_for_closed(1, qv_sync_test::WAIT));
	const auto closed = service_->closed();
	ASSERT_EQ(closed.size(), 1u);
	EXPECT_TRUE(closed[0].close_frame_received);
	EXPECT_EQ(closed[0].close_code, 1000) << "the normal close";
	EXPECT_FALSE(traversal_->get_stream_id(OTHER_ID).has_value());
	EXPECT_EQ(traversal_->get_ice_request_id(OTHER_ID), std::numeric_limits<int64_t>::min());
	EXPECT_EQ(log_.count("Destroying communication to player 2"), 1u);
	EXPECT_EQ(audio_->open_devices(), 0u);

	// The lobby's function is gone: a stream made now gathers without it.
	// Stopping the transport again joins the agent's thread, after which no
	// report of it is outstanding.
	ASSERT_TRUE(traversal_->create_stream(qv_test::relay_options(relay, LOCAL_ID, 3, 8)));
	// The counter is expected to stay still and gives nothing to wait on; the log shows that this
	// gathering ended.
	ASSERT_TRUE(qv_test::wait_until([&] { return log_.contains("Juice Agent for player 3 has finished gathering"); }))
			<< log_.text();
	traversal_->stop_ice_manager();
	// The one call is the first stream's; a callback still attached would have made it 2.
	EXPECT_EQ(lobby_gathering_calls.load(), 1);
	EXPECT_EQ(logged("error", ""), 0u) << log_.text();
}

// The first start: nothing runs, nothing is stopped, nothing fails.
TEST_F(HomeScreenTest, EnteringWithNothingRunningChangesNothingAndWarmsTheLobby) {
	ResourceLoader *loader = ResourceLoader::get_singleton();
	log_.clear(); // the autoloads' own start
	HomeScreen *screen = enter<HomeScreen>(HOME_SCREEN);
	ASSERT_NE(screen, nullptr);
	EXPECT_FALSE(sync_->is_connected());
	EXPECT_EQ(log_.count("Closing Juice session"), 0u);
	EXPECT_EQ(logged("error", ""), 0u) << log_.text();
	EXPECT_EQ(logged("warning", ""), 0u) << log_.text();
	// Passes for a load in progress as well as a finished one, so the loader's speed does not
	// matter.
	EXPECT_NE(loader->load_threaded_get_status(HomeScreen::LOBBY_SCREEN), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE)
			<< "the lobby is requested while the screen is in the tree";
	EXPECT_EQ(screen->get_node<Label>("VersionLabel")->get_text(), String("0.0.0_587"));
	EXPECT_FALSE(screen->is_processing());

	// Leaving without a switch releases the request.
	root()->remove_child(screen);
	// Checked while the screen is out of the tree but not yet freed, which ties the release to
	// leaving the tree and not to destruction.
	EXPECT_EQ(loader->load_threaded_get_status(HomeScreen::LOBBY_SCREEN), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	memdelete(screen);
}

TEST_F(HomeScreenTest, PlayAndSettingsLeadThroughTheLoadingScreen) {
	struct Case {
		const char *button;
		const char *target;
	};
	const Case cases[] = { { "PlayButton", HomeScreen::LOBBY_SCREEN }, { "SettingsButton", HomeScreen::SETTINGS_SCREEN } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.button);
		// The first case runs on the fixture gtest set up; the second rebuilds it, because the
		// first switch has replaced the scene. gtest's own TearDown then pairs with the last
		// SetUp.
		if (&c != &cases[0]) {
			TearDown();
			log_.clear();
			SetUp();
		}
		HomeScreen *screen = enter<HomeScreen>(HOME_SCREEN);
		ASSERT_NE(screen, nullptr);
		// Kept as an id because the pointer dangles once the switch frees the screen, while a
		// lookup by id then gives null.
		const uint64_t screen_object = screen->get_instance_id();
		ASSERT_TRUE(standin::press_button(button(screen, c.button)));
		EXPECT_TRUE(loading_screen_is_current());
		EXPECT_TRUE(switch_reaches(c.target)) << log_.text();
		EXPECT_EQ(ObjectDB::get_instance(screen_object), nullptr) << "the switch freed the home screen";
		EXPECT_EQ(host_->exit_code(), 0);
	}
}

TEST_F(HomeScreenTest, QuitDisablesEveryButtonAndEndsTheLoopAfterTheFrameWithZero) {
	HomeScreen *screen = enter<HomeScreen>(HOME_SCREEN);
	ASSERT_NE(screen, nullptr);
	ASSERT_TRUE(standin::press_button(button(screen, "QuitButton")));
	for (const char *name : { "PlayButton", "SettingsButton", "QuitButton" }) {
		SCOPED_TRACE(name);
		EXPECT_TRUE(button(screen, name)->is_disabled());
		EXPECT_FALSE(standin::press_button(button(screen, name))) << "a second press does nothing";
	}
	EXPECT_EQ(button(screen, "QuitButton")->get_text(), String("Quitting..."));
	// Ten frames are allowed and one runs: the quit lets the current frame finish and stops the
	// loop before a second.
	EXPECT_EQ(host_->run_frames(10), 1);
	EXPECT_EQ(host_->exit_code(), 0);
	EXPECT_EQ(tree()->get_current_scene(), screen) << "quitting switches nowhere";
	EXPECT_FALSE(loading_screen_is_current());
}

TEST_F(HomeScreenTest, InsideTheEditorItStopsNothingAndKeepsTheScenesVersionText) {
	ASSERT_TRUE(voice_->update_device_info());
	ASSERT_TRUE(voice_->start_capture_device(0)) << log_.text();
	ASSERT_EQ(audio_->open_devices(), 1u);
	HomeScreen *screen = nullptr;
	{
		// The hint lasts for this block, so the screen both enters and leaves the tree as in the
		// editor; only the freeing happens after it.
		const qv_test::EditorHint editor;
		screen = enter<HomeScreen>(HOME_SCREEN);
		ASSERT_NE(screen, nullptr);
		EXPECT_EQ(audio_->open_devices(), 1u);
		EXPECT_EQ(screen->get_node<Label>("VersionLabel")->get_text(), String("0.0.0"));
		EXPECT_EQ(ResourceLoader::get_singleton()->load_threaded_get_status(HomeScreen::LOBBY_SCREEN),
				ResourceLoader::THREAD_LOAD_INVALID_RESOURCE)
				<< "nothing is preloaded";
		root()->remove_child(screen);
	}
	memdelete(screen);
}

} // namespace
