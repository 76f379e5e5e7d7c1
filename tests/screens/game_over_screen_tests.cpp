// The game-over screen on the project's scene with the project's autoloads:
// what it shows, what it reports to the Sync service, where its buttons lead,
// and a game screen's end landing on it.

#include "menu_screen_fixture.hpp"
#include "support/packed_bytes.hpp"

#include "fake_ice_manager.hpp"

#include "autoload/game_player.hpp"
#include "screens/game_over_screen.hpp"
#include "screens/game_screen.hpp"
#include "screens/home_screen.hpp"
#include "sync/sync_events.hpp"

#include "flatsync_finish.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/object.hpp>

#include <standin/gui_press.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

using namespace godot;

namespace {

using qv_test::packed;

constexpr const char *GAME_OVER_SCREEN = "res://screens/GameOverScreen.tscn";
constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";
constexpr int64_t LOCAL_ID = 1;
constexpr int64_t OTHER_ID = 2;

// The scores of the game-over requests the service received, in order.
std::vector<int32_t> game_over_scores(const std::vector<qv_sync_service::ReceivedMessage> &p_received) {
	std::vector<int32_t> scores;
	for (const auto &message : p_received) {
		// The payload is read only from messages the service marked as valid and of this type.
		if (message.valid && message.type == flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER) {
			const auto *request = flatsync::GetSyncMessage(message.bytes.data())->message_as_REQUEST_GAME_OVER();
			// A request without a readable payload becomes -1, so it makes the comparison fail
			// instead of dropping out of the list.
			scores.push_back(request != nullptr ? request->score() : -1);
		}
	}
	return scores;
}

class GameOverScreenTest : public qv_test::MenuScreenTest {
protected:
	// Made by the traversal manager, which owns it.
	qv_test::FakeICEManager *ice_ = nullptr;

	NetworkTraversalManager::ICEManagerFactory transport() override {
		// The pointer is kept before the unique_ptr is handed over, so ice_ stays null until the
		// factory has been called and is never deleted by the test.
		return [this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
					   const ICEMessageCallback &p_message) {
			auto ice = std::make_unique<qv_test::FakeICEManager>(p_gathering, p_state, p_message);
			ice_ = ice.get();
			return ice;
		};
	}

	void add_player(int64_t p_id, const char *p_name, bool p_owner, int32_t p_spawn_index) {
		GamePlayer player(p_id, p_name, 1, p_owner, 0, p_spawn_index);
		session_->add_player(player);
		// Only the local player sets the session's own id and owner flag. Adding a remote owner
		// leaves is_lobby_owner as it was.
		if (p_id == LOCAL_ID) {
			session_->set_local_player_id(LOCAL_ID);
			session_->set_is_lobby_owner(p_owner);
		}
	}

	Label *label(Node *p_screen, const char *p_name) const { return p_screen->get_node<Label>(p_name); }
	Button *button(Node *p_screen, const char *p_name) const { return p_screen->get_node<Button>(p_name); }

	// Leaves the tree without a switch, as a test is done with it.
	void leave(Node *p_screen) {
		root()->remove_child(p_screen);
		// Frees the screen at once, with no frame needed as with queue_free, so the next case
		// doesn't meet the old one.
		memdelete(p_screen);
	}
};

TEST_F(GameOverScreenTest, ShowsTheScoreAndWhyTheGameEnded) {
	struct Case {
		int32_t score;
		GameSessionData::REASON_FINISHED reason;
		const char *score_text;
		const char *reason_text;
	};
	const Case cases[] = {
		{ 150, GameSessionData::REASON_TIME_OVER, "150", "Time over" },
		{ 0, GameSessionData::REASON_CONNECTION_LOST, "0", "Internet connection lost" },
		{ 12345678, GameSessionData::REASON_HOST_DISCONNECTED, "12345678", "The game host disconnected" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.score_text);
		// Score and reason have to be in the session before enter, because the labels are checked
		// right after it with no frame in between.
		session_->set_game_score(c.score);
		session_->set_reason_for_game_finishing(c.reason);
		GameOverScreen *screen = enter<GameOverScreen>(GAME_OVER_SCREEN);
		ASSERT_NE(screen, nullptr);
		EXPECT_EQ(label(screen, "ScoreLabel")->get_text(), String(c.score_text));
		EXPECT_TRUE(label(screen, "GameOverReasonLabel")->is_visible()) << "the scene hides it";
		EXPECT_EQ(label(screen, "GameOverReasonLabel")->get_text(), String(c.reason_text));
		EXPECT_FALSE(screen->is_processing());
		EXPECT_FALSE(screen->is_physics_processing());
		EXPECT_FALSE(screen->is_processing_input());
		leave(screen);
	}
}

// Each case on a link of its own to one service. A chat request sent after
// the screen entered is the sentinel: once the service has it, whatever the
// screen sent on entering has arrived before it.
TEST_F(GameOverScreenTest, OnlyTheLobbyOwnerReportsTheScoreOnceOnEntering) {
	// Where the service can't be started the test is skipped with the reason, not failed.
	std::string reason;
	if (!start_service(reason)) {
		GTEST_SKIP() << reason;
	}
	struct Case {
		bool owner;
		std::vector<int32_t> expected;
	};
	const Case cases[] = { { true, { 4321 } }, { false, {} } };
	// The service keeps the messages of both links in one list, so this marks where the current
	// case begins.
	size_t received_before = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.owner);
		session_->set_is_lobby_owner(c.owner);
		session_->set_game_score(4321);
		ASSERT_TRUE(connect_sync()) << log_.text();
		GameOverScreen *screen = enter<GameOverScreen>(GAME_OVER_SCREEN);
		ASSERT_NE(screen, nullptr);
		// Time for a second report to go out, should the screen send one later than on entering;
		// the expected list holds a single score.
		frames(2);
		ASSERT_TRUE(sync_->send(sync_events::ChatMessageRequest("sentinel")));
		// Waits for the sentinel to be the newest message. The size check matters in the second
		// case, where the first case's sentinel is still the last entry and would end the wait at
		// once.
		ASSERT_TRUE(service_->wait_for(
				[&](const std::vector<qv_sync_service::ReceivedMessage> &p_received, const auto &) {
					return p_received.size() > received_before &&
							p_received.back().type == flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE;
				},
				qv_sync_test::WAIT));
		const auto received = service_->received();
		const std::vector<qv_sync_service::ReceivedMessage> this_case(received.begin() + received_before, received.end());
		EXPECT_EQ(game_over_scores(this_case), c.expected);
		EXPECT_EQ(label(screen, "ScoreLabel")->get_text(), String("4321")) << "the score stays on screen either way";
		received_before = received.size();
		leave(screen);
		// Closed here so that connect_sync opens a new link for the next case.
		sync_->close();
	}
}

TEST_F(GameOverScreenTest, PlayAgainAndQuitSetTheFlagBeforeTheirSwitch) {
	struct Case {
		const char *button;
		bool play_again;
		const char *target;
	};
	const Case cases[] = { { "PlayAgainButton", true, GameOverScreen::LOBBY_SCREEN },
		{ "QuitButton", false, GameOverScreen::HOME_SCREEN } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.button);
		// The first case uses the fixture as SetUp left it. The second needs a new one, because
		// the switch has replaced the current scene. The address comparison works because c refers
		// to the array element itself.
		if (&c != &cases[0]) {
			TearDown();
			log_.clear();
			SetUp();
		}
		// Starts as the opposite of what is expected, so the right value can only come from the
		// button.
		session_->set_play_again(!c.play_again);
		GameOverScreen *screen = enter<GameOverScreen>(GAME_OVER_SCREEN);
		ASSERT_NE(screen, nullptr);
		// Kept as an id because the pointer dangles once the switch has freed the screen, while
		// ObjectDB answers null for the id of a freed object.
		const uint64_t screen_object = screen->get_instance_id();
		ASSERT_TRUE(standin::press_button(button(screen, c.button)));
		EXPECT_EQ(session_->reset_play_again(), c.play_again) << "set before the switch";
		// The check above read the flag through reset_play_again, so it is put back for the screen
		// the switch leads to.
		session_->set_play_again(c.play_again);
		EXPECT_TRUE(loading_screen_is_current());
		EXPECT_TRUE(switch_reaches(c.target)) << log_.text();
		EXPECT_EQ(ObjectDB::get_instance(screen_object), nullptr) << "the switch freed the game-over screen";
	}
	// Still the scene of the last case, which pressed QuitButton.
	EXPECT_NE(Object::cast_to<HomeScreen>(tree()->get_current_scene()), nullptr) << "quit lands on the home screen";
}

// The lobby installs its own ICE functions; after a game the coordinator
// takes them back so that a failed peer is still dropped and announced.
TEST_F(GameOverScreenTest, EnteringGivesTheIceCallbacksBackToTheCoordinator) {
	ASSERT_NE(ice_, nullptr);
	int lobby_calls = 0;
	// Stands in for the lobby's function. The call that follows proves that it is installed before
	// the screen enters.
	traversal_->set_on_candidate_state_changed([&](int64_t, int64_t, ICEConnectionState) { ++lobby_calls; });
	ice_->on_candidate_state_changed(OTHER_ID, 1, ICEConnectionState::CONNECTED);
	ASSERT_EQ(lobby_calls, 1);
	// This log line is the sign that the coordinator's function ran. It must be absent before the
	// screen enters, or finding it later would prove nothing.
	const std::string coordinators_line = "Ignoring CONNECTED for player 2 with Ice uid 1";
	ASSERT_FALSE(log_.contains(coordinators_line));

	GameOverScreen *screen = enter<GameOverScreen>(GAME_OVER_SCREEN);
	ASSERT_NE(screen, nullptr);
	ice_->on_candidate_state_changed(OTHER_ID, 1, ICEConnectionState::CONNECTED);
	// Still 1: the second state change no longer reached the lobby's function.
	EXPECT_EQ(lobby_calls, 1);
	EXPECT_EQ(log_.count(coordinators_line), 1u);
	leave(screen);
}

TEST_F(GameOverScreenTest, InsideTheEditorItTouchesNoSingletonAndShowsZero) {
	ASSERT_NE(ice_, nullptr);
	int lobby_calls = 0;
	traversal_->set_on_candidate_state_changed([&](int64_t, int64_t, ICEConnectionState) { ++lobby_calls; });
	// A score other than 0 and the owner flag are set, so a screen that read the session would
	// show 150 and not 0.
	session_->set_game_score(150);
	session_->set_is_lobby_owner(true);
	GameOverScreen *screen = nullptr;
	{
		// The hint holds for this block only. The screen is also removed from the tree inside it,
		// so entering and leaving both happen as in the editor.
		const qv_test::EditorHint editor;
		screen = enter<GameOverScreen>(GAME_OVER_SCREEN);
		ASSERT_NE(screen, nullptr);
		EXPECT_EQ(label(screen, "ScoreLabel")->get_text(), String("0"));
		EXPECT_FALSE(label(screen, "GameOverReasonLabel")->is_visible());
		// This status means that no threaded load was requested for the path.
		EXPECT_EQ(ResourceLoader::get_singleton()->load_threaded_get_status(GameOverScreen::HOME_SCREEN),
				ResourceLoader::THREAD_LOAD_INVALID_RESOURCE)
				<< "nothing is preloaded";
		EXPECT_FALSE(screen->is_processing());
		root()->remove_child(screen);
	}
	memdelete(screen);
	// Reaches the lobby's function, since the screen did not hand the callbacks back to the
	// coordinator this time.
	ice_->on_candidate_state_changed(OTHER_ID, 1, ICEConnectionState::CONNECTED);
	EXPECT_EQ(lobby_calls, 1) << "the lobby's function stays";
}

// A running game ended by the Sync service's game-over message, as the link
// hands it to the main thread: the real game-over screen follows, showing the
// service's score.
TEST_F(GameOverScreenTest, TheSyncServicesGameOverLandsOnTheGameOverScreenWithItsScore) {
	// The local player is not the lobby owner here, and the test puts no score into the session:
	// the 321 expected below comes from the message alone.
	add_player(LOCAL_ID, "me", false, 0);
	add_player(OTHER_ID, "owner", true, 1);
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(GAME_SCREEN);
	ASSERT_TRUE(scene.is_valid());
	auto *game = Object::cast_to<GameScreen>(scene->instantiate());
	ASSERT_NE(game, nullptr);
	root()->add_child(game);
	tree()->set_current_scene(game);
	// The other player sends no heartbeats here.
	game->get_node<Timer>("HeartbeatManager/HeartbeatTimer")->stop();
	frames(2);

	// Emits the link's signal directly with a finished message, so no service has to run for this
	// test.
	sync_->emit_message_received_signal(packed(qv_flatsync::finish_struct(
			flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER, flatsync::GameOverResponse(321))));
	ASSERT_TRUE(frames_until_realtime([&] { return current_scene_is(GAME_OVER_SCREEN); })) << log_.text();
	// Fetched anew from the tree, because the switch has put another scene in the place of the
	// game screen.
	auto *screen = Object::cast_to<GameOverScreen>(tree()->get_current_scene());
	ASSERT_NE(screen, nullptr);
	EXPECT_EQ(label(screen, "ScoreLabel")->get_text(), String("321"));
	EXPECT_EQ(label(screen, "GameOverReasonLabel")->get_text(), String("Time over"));
	// The right screen alone is not enough: the way there must not have logged a failure either.
	EXPECT_EQ(logged("error", "Failed"), 0u) << log_.text();
}

} // namespace
