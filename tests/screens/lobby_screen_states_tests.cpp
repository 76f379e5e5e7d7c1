// The lobby screen's connection states, button rules and the player's actions
// without a Sync service: the link fails, the screen goes offline and offers
// a game alone.

#include "lobby_screen_fixture.hpp"

#include "autoload/game_session_data.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "util/gd_colours.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/option_button.hpp>

#include <standin/gui_choose.hpp>
#include <standin/gui_press.hpp>
#include <standin/text.hpp>

using namespace godot;

namespace {

// The tests pass this path to on_scene() to show that the lobby is still current, or that it has
// been left.
constexpr const char *LOBBY_SCREEN = "res://screens/LobbyScreen.tscn";

// Feeds a full press and release of "ui_cancel" to Input. The second instantiate() makes a new
// event object, so marking it released cannot alter the press already handed over. Callers run at
// least one frame afterwards before they look at the result.
void cancel() {
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action("ui_cancel");
	event->set_pressed(true);
	Input::get_singleton()->parse_input_event(event);
	event.instantiate();
	event->set_action("ui_cancel");
	event->set_pressed(false);
	Input::get_singleton()->parse_input_event(event);
}

class LobbyScreenStatesTest : public qv_test::LobbyScreenTest {
protected:
	// Opens the lobby with nothing listening on the service's port and runs
	// until the failed link has made it offline.
	void open_offline_lobby() {
		open_lobby();
		// A failed fatal assertion returns from this helper only, not from the test that called
		// it, so callers still check the rows they need.
		ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("DISCONNECTED"); })) << log_.text();
	}

	// Gives null when the list has no row for the id, so tests assert on the pointer before they
	// use it.
	LobbyPlayer *row(int64_t p_id) const { return players_list()->get_lobby_player(p_id).value_or(nullptr); }
	LineEdit *room_code() const { return room_connector()->get_node<LineEdit>("LobbyCodeTextEdit"); }
};

TEST_F(LobbyScreenStatesTest, WithoutALinkTheLobbyConnectsInWhiteThenGoesOfflineWithTheLocalRow) {
	open_lobby();
	// The checks from here to the next run_until() describe the screen while the link is still
	// pending. They have to come first, since that wait ends only once the screen is offline and
	// most of these values have changed.
	EXPECT_EQ(status_label()->get_text(), String("Connecting..."));
	EXPECT_EQ(status_label()->get_theme_color("font_color"), GDColours::WHITE);
	EXPECT_TRUE(exit_button()->is_disabled());
	EXPECT_TRUE(start_button()->is_disabled());
	EXPECT_TRUE(difficulty_selector()->is_disabled());
	EXPECT_EQ(difficulty_selector()->get_selected(), 1) << "the middle of three items";
	EXPECT_FALSE(player_name_label()->is_visible());
	EXPECT_EQ(room_code()->get_text(), String("LOADING..."));
	EXPECT_FALSE(screen_->is_lobby_owner());
	// "ui_cancel" does nothing while the exit button is disabled.
	cancel();
	// One frame is enough to notice an unwanted switch, because an accepted cancel has already
	// left the lobby by then.
	frames(1);
	EXPECT_TRUE(on_scene(LOBBY_SCREEN));

	ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("DISCONNECTED"); })) << log_.text();
	EXPECT_EQ(status_label()->get_theme_color("font_color"), GDColours::RED);
	EXPECT_FALSE(exit_button()->is_disabled());
	EXPECT_TRUE(start_button()->is_disabled());
	EXPECT_FALSE(difficulty_selector()->is_disabled());
	EXPECT_TRUE(screen_->is_lobby_owner()) << "the offline player owns the room";
	// Offline, 0 is a real player id: the local player's row is stored under it, and the game
	// session later reports it as the local id.
	EXPECT_EQ(screen_->get_local_player_id(), 0);
	EXPECT_TRUE(player_name_label()->is_visible());
	EXPECT_EQ(room_code()->get_text(), String("OFFLINE"));
	EXPECT_EQ(players_list()->get_current_players(), std::unordered_set<int64_t>{ 0 });
	ASSERT_NE(row(0), nullptr);
	EXPECT_EQ(row(0)->get_player_name(), player_name_label()->get_text());
	EXPECT_TRUE(row(0)->is_lobby_owner());
	// The whole list is compared, so an extra chat line fails the test just as a missing one does.
	EXPECT_EQ(chat_lines(), (std::vector<std::pair<std::string, bool>>{ { "You are offline", true } }));
	EXPECT_EQ(logged("error", "Websocket client error: "), 1u) << log_.text();
}

// Offline readiness is local; the owner alone starts a game of one.
TEST_F(LobbyScreenStatesTest, OfflineTheReadyPlayerStartsAGameAloneWithTheChosenDifficulty) {
	open_offline_lobby();
	LobbyPlayer *alone = row(0);
	ASSERT_NE(alone, nullptr);
	// The press goes through the row's own button, so it covers the path from the row to the
	// screen. With the only player ready, the start button is enabled, although it was disabled on
	// going offline.
	auto *ready = alone->get_node<Button>("ReadyButton");
	ASSERT_TRUE(standin::press_button(ready));
	EXPECT_TRUE(alone->is_ready());
	EXPECT_FALSE(ready->is_disabled()) << "nothing to wait for offline";
	EXPECT_EQ(ready->get_text(), String("Not ready"));
	EXPECT_FALSE(start_button()->is_disabled());

	// Items count from zero, so 2 is the last of the three, the one the log calls "hard". The
	// broadcast fails without a link, yet the screen keeps the choice and the session receives it
	// below.
	ASSERT_TRUE(standin::choose_item(difficulty_selector(), 2));
	EXPECT_EQ(screen_->get_difficulty(), 2);
	EXPECT_EQ(logged("warning", "Failed to broadcast the difficulty game setting: hard"), 1u) << log_.text();
	EXPECT_FALSE(difficulty_selector()->is_disabled());

	// The name is copied out before the start because the row belongs to the lobby scene, which
	// the game screen replaces. After that, the test reads only the session.
	const std::string name = standin::utf8(alone->get_player_name());
	ASSERT_TRUE(standin::press_button(start_button()));
	EXPECT_EQ(logged("info", "Starting game..."), 1u);
	ASSERT_TRUE(run_until([&] { return on_scene("res://screens/GameScreen.tscn"); })) << log_.text();
	const auto &players = session_->get_players();
	ASSERT_EQ(players.size(), 1u);
	const GamePlayer &player = players.at(0);
	EXPECT_EQ(player.get_username(), name);
	EXPECT_EQ(player.get_level(), 1);
	EXPECT_TRUE(player.is_lobby_owner());
	EXPECT_EQ(player.get_spawn_index(), 0);
	EXPECT_EQ(session_->get_local_player_id(), 0);
	EXPECT_TRUE(session_->is_lobby_owner());
	EXPECT_EQ(session_->get_difficulty(), 2);
}

TEST_F(LobbyScreenStatesTest, OfflineAStartWithoutExactlyOneRowFailsAndUnlocksTheScreen) {
	open_offline_lobby();
	// Zero and two are the counts on either side of the single row that an offline start accepts.
	for (const size_t rows : { 0u, 2u }) {
		SCOPED_TRACE(rows);
		players_list()->clear_players();
		for (size_t i = 0; i < rows; ++i) {
			// The ids are 1 and 2 for the round with two rows, so neither row is the local
			// player's, whose id is 0.
			players_list()->get_or_create_lobby_player(static_cast<int64_t>(i) + 1);
		}
		// Removes the offline notice in the first round and the previous failure's lines in the
		// second, so the exact comparison below sees one attempt only.
		chat()->clear();
		// Called directly because nobody is ready, which leaves the start button disabled in the
		// first round.
		screen_->on_request_start_game();
		EXPECT_EQ(chat_lines(), (std::vector<std::pair<std::string, bool>>{
										{ "Failed to start the game", true },
										{ "Unknown error - try re-joining the lobby", true } }));
		EXPECT_FALSE(exit_button()->is_disabled());
		EXPECT_FALSE(start_button()->is_disabled());
		EXPECT_FALSE(difficulty_selector()->is_disabled());
		EXPECT_TRUE(room_code()->is_editable());
		frames(2);
		EXPECT_TRUE(on_scene(LOBBY_SCREEN));
	}
}

// Actions on rows the screen refuses by itself: each logs its warning and
// leaves the row as it was.
TEST_F(LobbyScreenStatesTest, RefusedActionsLogTheirWarningAndChangeNothing) {
	open_offline_lobby();
	LobbyPlayer *own = row(0);
	ASSERT_NE(own, nullptr);
	// Nobody can join offline, so the second player's row is put straight into the list. From here
	// on, 0 is the owner, 5 is another player and 9 has no row.
	LobbyPlayer *other = players_list()->get_or_create_lobby_player(5);
	other->set_player_name("Bea");
	other->set_player_level(1);
	// The warning is the part of the log line to look for. Those about the owner stop after the
	// id, leaving out the rest of the row's description.
	struct Case {
		const char *what;
		std::function<void()> action;
		const char *warning;
	};
	const Case cases[] = {
		{ "kick nobody", [&] { screen_->on_request_kick_player(9); }, "Attempting to kick an unknown player with id 9" },
		{ "kick the owner", [&] { screen_->on_request_kick_player(0); }, "Can't kick the player LobbyPlayer{player_id=0" },
		{ "ready nobody", [&] { screen_->on_request_ready_player(9); }, "No lobby player found with id 9" },
		{ "promote nobody", [&] { screen_->on_request_make_owner_player(9); }, "No lobby player found with id 9" },
		{ "promote the owner", [&] { screen_->on_request_make_owner_player(0); },
				"The player LobbyPlayer{player_id=0" },
		{ "character of nobody", [&] { screen_->on_request_change_character(9, 2); },
				"Failed to switch to character 2 as there is no such player with id 9 found" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Two cases expect the same text, "No lobby player found with id 9". Without this the
		// second would count 2 instead of 1.
		log_.clear();
		c.action();
		EXPECT_EQ(logged("warning", c.warning), 1u) << log_.text();
	}
	EXPECT_TRUE(own->is_lobby_owner());
	// Player 5 is still listed and the refused calls for 9 have not created a row.
	EXPECT_EQ(players_list()->get_current_players(), (std::unordered_set<int64_t>{ 0, 5 }));
	// Another player's character is theirs to change.
	screen_->on_request_change_character(5, 3);
	EXPECT_EQ(other->get_character_id(), 0);
	// The local player's own change takes effect within the call, with no frame run and no answer
	// awaited.
	screen_->on_request_change_character(0, 4);
	EXPECT_EQ(own->get_character_id(), 4);
}

TEST_F(LobbyScreenStatesTest, AChatLineWhileTheLinkIsDownIsNotShownAndLogsItsCharacterCount) {
	open_offline_lobby();
	chat()->clear();
	// The text has 11 characters but 13 bytes in UTF-8, as é and ö take two bytes each. The
	// expected length of 11 therefore shows that characters are counted.
	screen_->on_request_send_message(String::utf8("h\xc3\xa9llo w\xc3\xb6rld"));
	EXPECT_TRUE(chat_lines().empty());
	EXPECT_EQ(logged("error", "Failed to send a chat message message: 'h\xc3\xa9llo w\xc3\xb6rld' of length 11 to the game room "),
			1u)
			<< log_.text();
}

TEST_F(LobbyScreenStatesTest, TheExitButtonLeavesForTheHomeScreen) {
	open_offline_lobby();
	ASSERT_TRUE(standin::press_button(exit_button()));
	ASSERT_TRUE(run_until([&] { return on_scene("res://screens/HomeScreen.tscn"); })) << log_.text();
}

TEST_F(LobbyScreenStatesTest, CancelLeavesForTheHomeScreenOnceTheExitButtonIsEnabled) {
	open_offline_lobby();
	// The frame after "ui_cancel" already shows the switch (the loading
	// screen is current), so one frame proves that a disabled button stops it.
	exit_button()->set_disabled(true);
	cancel();
	frames(1);
	EXPECT_TRUE(on_scene(LOBBY_SCREEN)) << "the exit button is disabled";
	exit_button()->set_disabled(false);
	cancel();
	frames(1);
	// Shows that a single frame does reveal an accepted cancel, which gives the check with the
	// disabled button its meaning.
	EXPECT_FALSE(on_scene(LOBBY_SCREEN));
	ASSERT_TRUE(run_until([&] { return on_scene("res://screens/HomeScreen.tscn"); })) << log_.text();
}

// Tests run without a controlling terminal, where the system usually has no
// log-in name to give.
TEST_F(LobbyScreenStatesTest, WithoutALogInNameEveryCallGivesTheSameNumberedNameWithAWarning) {
	open_offline_lobby();
	// Opening the lobby may already have asked for the name and logged the warning, which would
	// upset the exact count at the end.
	log_.clear();
	const std::string first = standin::utf8(screen_->get_username());
	if (logged("warning", "Failed to get the username of the machine") == 0) {
		GTEST_SKIP() << "the system gives the log-in name " << first;
	}
	// "Player_" has 7 characters and a number from 100 to 999 adds 3, which makes 10. The fatal
	// check also keeps substr(7) within the string.
	ASSERT_EQ(first.size(), 10u) << first;
	EXPECT_EQ(first.rfind("Player_", 0), 0u) << first;
	const int number = std::stoi(first.substr(7));
	EXPECT_GE(number, 100);
	EXPECT_LE(number, 999);
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(standin::utf8(screen_->get_username()), first);
	}
	// Four warnings: one for the first call and three for the loop. The name is kept between
	// calls, but the warning is repeated on each.
	EXPECT_EQ(logged("warning", "Failed to get the username of the machine. Using random username: " + first), 4u);
}

} // namespace
