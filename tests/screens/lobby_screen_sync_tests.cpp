// The lobby screen's handling of the Sync service's messages, fed to the
// screen as the Sync manager's signal carries them (the link itself is down:
// what the screen would send is read from the replies its handlers return).

#include "lobby_messages.hpp"
#include "lobby_screen_fixture.hpp"
#include "support/input_events.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/sync_manager.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "util/gd_colours.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/option_button.hpp>

#include <standin/text.hpp>

using namespace godot;
using namespace qv_lobby_test;
using Lines = std::vector<std::pair<std::string, bool>>;

namespace {

// Hands serialised service messages to the lobby screen and checks what it then shows, logs,
// stores or answers. Two ways lead in: receive() passes bytes to the screen's message handler,
// while reply_to() calls process_sync_request() itself so that the reply can be read. Most tests
// start from join_room(), which authenticates the local player and then sends a just-joined
// snapshot; the messages after it act on the rows that snapshot made. Expected counts of log lines
// cover what has been logged so far, so a test that repeats a step clears log_ in between.
constexpr int64_t LOCAL = 7;

// Opens the lobby for each test and holds the shorthands for messages and rows. In the Player
// lists the values are, in order, id, name, a number, owner flag, character id and ready flag; {
// 9, "Ivy", 1, false, 2, true } is a ready member with character 2.
class LobbySyncTest : public qv_test::LobbyScreenTest {
protected:
	void SetUp() override {
		qv_test::LobbyScreenTest::SetUp();
		// A skip or fatal failure in the base SetUp() returns from that function alone, so this
		// one must stop by itself before it touches the screen.
		if (IsSkipped() || HasFatalFailure()) {
			return;
		}
		open_lobby();
		// The screen has settled on the closed link before the first message arrives, so a later
		// status text comes from the message under test.
		ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("DISCONNECTED"); })) << log_.text();
	}

	void receive(const Bytes &p_bytes) { screen_->sync_on_message(qv_test::packed(p_bytes)); }

	// The reply the screen gives the message, serialised; empty for none.
	Bytes reply_to(const Bytes &p_bytes) {
		// The message points into the array.
		const PackedByteArray array = qv_test::packed(p_bytes);
		// Needs a buffer that parses; tests of broken buffers go through receive() instead.
		const auto message = sync_->get_sync_message(array);
		EXPECT_TRUE(message.has_value());
		const LobbyScreen::Reply reply = screen_->process_sync_request(*message);
		return reply != nullptr ? serialised(*reply) : Bytes();
	}

	static flatsync::SYNC_MESSAGE_TYPE type_of(const Bytes &p_bytes) {
		// A buffer without a root gives NONE, so a comparison with the expected type fails instead
		// of reading through null.
		const flatsync::SyncMessage *message = qv_sync_test::root(p_bytes);
		return message != nullptr ? message->message_type() : flatsync::SYNC_MESSAGE_TYPE_NONE;
	}

	// Authenticated as LOCAL, then in a room of its own with the others.
	void join_room(const std::vector<Player> &p_others, bool p_owner = true) {
		// Authentication goes first because it gives the screen its local player id; the snapshot
		// then lists that id among the players.
		EXPECT_EQ(type_of(reply_to(authenticated(LOCAL))), flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM);
		// The local player heads the list and the others follow in the given order. With p_owner
		// false nobody owns the room unless p_others names an owner.
		std::vector<Player> players = { { LOCAL, "Me", 1, p_owner } };
		players.insert(players.end(), p_others.begin(), p_others.end());
		// The arguments are the room key, difficulty 1, whether the local player owns the room,
		// the players, and the just-joined flag. An optional last one overrides the player count.
		receive(snapshot("ROOM1", 1, p_owner, players, true));
	}

	// Null when the id has no row, which lets a test check that a player is gone.
	LobbyPlayer *row(int64_t p_id) const { return players_list()->get_lobby_player(p_id).value_or(nullptr); }

	// Every row ready, as the service's answers would make them.
	void everyone_ready() {
		// The rows are set directly and no message passes through the screen, so the start rule
		// has to be run by hand afterwards.
		players_list()->for_each_player([](LobbyPlayer *p_row) { p_row->set_is_ready(true); });
		screen_->enable_start_button_if_applicable();
	}

	// The player ids of the rows from top to bottom.
	std::vector<int64_t> rows_in_order() const {
		// Takes the order in which the list visits its rows; the tests use it to check that the
		// owner comes first.
		std::vector<int64_t> ids;
		players_list()->for_each_player([&](LobbyPlayer *p_row) { ids.push_back(p_row->get_player_id()); });
		return ids;
	}
};

TEST_F(LobbySyncTest, AWelcomeOfTheGamesVersionRepliesTheAuthenticationAtLevelOne) {
	const Bytes reply = reply_to(welcome("20240213"));
	// Fatal on a mismatch, because body() below reads the reply as this very type.
	ASSERT_EQ(type_of(reply), flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER);
	const auto &request = qv_sync_test::body<flatsync::AuthenticatePlayerRequest>(reply);
	EXPECT_EQ(request.level(), 1);
	EXPECT_EQ(qv_sync_test::text(request.username()), standin::utf8(screen_->get_username()));
	EXPECT_TRUE(screen_->game_is_up_to_date());
	EXPECT_EQ(logged("info", "Connected to Sync services version 20240213"), 1u);
}

TEST_F(LobbySyncTest, AWelcomeOfAnotherVersionShowsTheUpdateTextWhichStaysAfterTheClose) {
	// An empty reply means that no authentication is requested from a service of another version.
	EXPECT_TRUE(reply_to(welcome("20990101")).empty());
	EXPECT_FALSE(screen_->game_is_up_to_date());
	EXPECT_EQ(status_label()->get_text(), String("Please update your game to play online"));
	EXPECT_EQ(status_label()->get_theme_color("font_color"), GDColours::RED);
	EXPECT_EQ(logged("error", "Game version is outdated. Current version: 20240213. Sync version: 20990101"), 1u);
	// A closed link normally shows DISCONNECTED, which would hide the reason why the player cannot
	// play online.
	screen_->sync_on_close();
	EXPECT_EQ(status_label()->get_text(), String("Please update your game to play online"));
	// No authentication has given the local player an id, so the list holds just the row with id
	// 0.
	EXPECT_EQ(players_list()->get_current_players(), std::unordered_set<int64_t>{ 0 });
}

TEST_F(LobbySyncTest, AfterAPlayAgainTheFirstAuthenticationAsksToPlayAgainAndTheNextForANewRoom) {
	// The flag serves one authentication: the first reply uses it, and the same message sent again
	// gets an ordinary join request for a new room.
	session_->set_play_again(true);
	EXPECT_EQ(type_of(reply_to(authenticated(LOCAL))), flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN);
	EXPECT_EQ(screen_->get_local_player_id(), LOCAL);
	EXPECT_TRUE(screen_->is_authenticated());
	const Bytes second = reply_to(authenticated(LOCAL));
	ASSERT_EQ(type_of(second), flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM);
	EXPECT_TRUE(qv_sync_test::body<flatsync::JoinGameRoomRequest>(second).new_room());
}

TEST_F(LobbySyncTest, AJustJoinedSnapshotAloneClearsTheChatAndGreetsTheLocalPlayer) {
	// A line from before the join, so that the exact comparison below also proves the chat was
	// cleared.
	chat()->add_message("an old line", false);
	join_room({});
	EXPECT_EQ(status_label()->get_text(), String("CONNECTED"));
	EXPECT_EQ(status_label()->get_theme_color("font_color"), GDColours::GREEN);
	// The bool of a line marks an error line, shown in red; a greeting is an ordinary one.
	EXPECT_EQ(chat_lines(), (Lines{ { "Me has joined the room", false } }));
	EXPECT_EQ(room_connector()->get_game_room_key(), "ROOM1");
	EXPECT_EQ(room_connector()->get_node<LineEdit>("LobbyCodeTextEdit")->get_text(), String("ROOM1"));
	// Leaving is disabled while the player is alone in the room, but joining another room by its
	// code stays possible.
	EXPECT_TRUE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());
	EXPECT_FALSE(room_connector()->get_node<Button>("JoinLobbyButton")->is_disabled());
	// With nobody to hear it the captured voice is discarded; the mode becomes SEND once another
	// player is in the room.
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::DISCARD);
	EXPECT_TRUE(screen_->is_lobby_owner());
	EXPECT_EQ(player_name_label()->get_text(), String("Me"));
	ASSERT_NE(row(LOCAL), nullptr);
	EXPECT_TRUE(row(LOCAL)->is_local_authority());
	// The button names the change it offers, so it reads "Ready" for a player who is not ready and
	// "Not ready" for one who is. The spaces are part of the text.
	EXPECT_EQ(row(LOCAL)->get_node<Button>("ReadyButton")->get_text(), String("  Ready  "));
	EXPECT_FALSE(row(LOCAL)->get_node<Button>("ReadyButton")->is_disabled());
	EXPECT_TRUE(start_button()->is_disabled()) << "nobody is ready";
	EXPECT_EQ(logged("info", "Successfully joined room ROOM1"), 1u);
}

TEST_F(LobbySyncTest, SnapshotsRebuildTheRowsOwnerFirstAndDropThePlayersTheyNoLongerList) {
	// Nobody in this first snapshot is marked as owner, so the local player is a plain member
	// here.
	join_room({ { 4, "Dan" }, { 9, "Ivy", 1, false, 2, true } }, false);
	EXPECT_TRUE(chat_lines().empty()) << "no greeting in a room of several";
	EXPECT_FALSE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::SEND);
	EXPECT_TRUE(difficulty_selector()->is_disabled()) << "only the owner chooses";
	EXPECT_TRUE(row(4)->get_node<Button>("ReadyButton")->is_disabled()) << "another player's readiness";
	EXPECT_TRUE(row(4)->get_node<Button>("KickButton")->is_disabled()) << "a member kicks nobody";
	// Character 2 and the ready flag come from the last two values given for Ivy above.
	EXPECT_EQ(row(9)->get_character_id(), 2);
	EXPECT_TRUE(row(9)->is_ready());

	// Ivy owns the room now, Dan has gone; the count reads past the vector.
	receive(snapshot("ROOM1", 2, false,
			{ { LOCAL, "Me" }, { 9, "Ivy", 1, true }, { 12, "Zed" } }, false, 5));
	// The message lists 7, 9, 12. Ivy, as the owner, moves to the top and the other two keep their
	// order, which gives 9, 7, 12.
	EXPECT_EQ(rows_in_order(), (std::vector<int64_t>{ 9, LOCAL, 12 }));
	EXPECT_EQ(row(4), nullptr);
	// The selector's index equals the difficulty value, here 2 from the second snapshot.
	EXPECT_EQ(difficulty_selector()->get_selected(), 2);
	EXPECT_EQ(screen_->get_difficulty(), 2);
	// Two snapshots have arrived but one such line is logged, as the just-joined one is not
	// reported this way.
	EXPECT_EQ(logged("warning", "Received game room snapshot for room ROOM1"), 1u);
	EXPECT_EQ(player_name_label()->get_text(), String("Me"));
}

TEST_F(LobbySyncTest, PlayersJoiningLeavingAndChangingOwnerUpdateTheRowsChatAndVoice) {
	join_room({});
	receive(player_state({ 4, "Dan" }, flatsync::GameRoomPlayerState_PlayerJoined));
	// Fatal on null, since the next check reads through the row.
	ASSERT_NE(row(4), nullptr);
	EXPECT_FALSE(row(4)->get_node<Button>("KickButton")->is_disabled()) << "the owner may kick";
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::SEND);
	EXPECT_FALSE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());

	// The message names the new owner alone. The screen has to take the ownership from the
	// previous owner's row and from itself, although nothing is said about player 7.
	receive(player_state({ 4, "Dan", 1, true }, flatsync::GameRoomPlayerState_Owner));
	EXPECT_FALSE(screen_->is_lobby_owner());
	EXPECT_TRUE(row(4)->is_lobby_owner());
	EXPECT_FALSE(row(LOCAL)->is_lobby_owner());
	EXPECT_TRUE(row(4)->get_node<Button>("KickButton")->is_disabled());
	EXPECT_TRUE(difficulty_selector()->is_disabled());
	// The rows are sorted again at once: 7, 4 becomes 4, 7.
	EXPECT_EQ(rows_in_order(), (std::vector<int64_t>{ 4, LOCAL }));

	receive(player_state({ LOCAL, "Me", 1, true }, flatsync::GameRoomPlayerState_Owner));
	EXPECT_TRUE(screen_->is_lobby_owner());
	EXPECT_FALSE(difficulty_selector()->is_disabled());

	// Earlier steps may have stopped the ICE side already, so the count is compared with its value
	// just before the last other player leaves.
	const int stops = ice_->stops();
	receive(player_state({ 4, "Dan" }, flatsync::GameRoomPlayerState_PlayerLeave));
	EXPECT_EQ(row(4), nullptr);
	EXPECT_EQ(ice_->stops(), stops + 1) << "the last other player left";
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::DISCARD);
	EXPECT_TRUE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());
	// The whole chat in order, one line for each of the five changes. The local player is
	// addressed as "You" where another player is named.
	EXPECT_EQ(chat_lines(), (Lines{ { "Me has joined the room", false }, { "Dan has joined the room", false },
									{ "Dan is now the lobby owner", false }, { "You are now the lobby owner", false },
									{ "Dan has left the room", false } }));
}

TEST_F(LobbySyncTest, ReadyKickAndCharacterAnswersAndTheirFailures) {
	join_room({ { 4, "Dan" } });
	// One ready player is not enough: the start button waits for the owner's own row as well.
	receive(player_state({ 4, "Dan", 1, false, 0, true }, flatsync::GameRoomPlayerState_Ready));
	EXPECT_TRUE(row(4)->is_ready());
	EXPECT_TRUE(start_button()->is_disabled()) << "the owner is not ready";
	// Disabled beforehand, so that the check after the answer proves that the answer enables the
	// button again.
	row(LOCAL)->enable_ready_button(false);
	receive(player_state({ LOCAL, "Me", 1, true, 0, true }, flatsync::GameRoomPlayerState_Ready));
	EXPECT_FALSE(row(LOCAL)->get_node<Button>("ReadyButton")->is_disabled());
	EXPECT_EQ(row(LOCAL)->get_node<Button>("ReadyButton")->get_text(), String("Not ready"));
	EXPECT_FALSE(start_button()->is_disabled()) << "everyone is ready";

	// A failed change carries the state the service holds, false here, so the row drops back from
	// ready to not ready.
	receive(player_state({ LOCAL, "Me", 1, true, 0, false }, flatsync::GameRoomPlayerState_ReadyFailed));
	EXPECT_FALSE(row(LOCAL)->is_ready());
	receive(player_state({ 4, "Dan", 1, false, 3 }, flatsync::GameRoomPlayerState_CharacterChanged));
	EXPECT_EQ(row(4)->get_character_id(), 3);
	// A character the row refuses is not logged as the row's.
	receive(player_state({ 4, "Dan", 1, false, 9 }, flatsync::GameRoomPlayerState_CharacterChanged));
	// Character 9 is refused, so the row keeps the 3 it got from the message before.
	EXPECT_EQ(row(4)->get_character_id(), 3);
	EXPECT_EQ(logged("info", "Updated the player's character to 9"), 0u);
	EXPECT_EQ(logged("warning", "Refused character id 9 for player 4"), 1u);
	receive(player_state({ 4, "Dan", 1, false, 1 }, flatsync::GameRoomPlayerState_CharacterChangedFailed));
	EXPECT_EQ(row(4)->get_character_id(), 1) << "the character the service holds";
	// The same approach as with the ready button: a failed kick has to give the button back so
	// that the owner can try again.
	row(4)->enable_kick_button(false);
	receive(player_state({ 4, "Dan" }, flatsync::GameRoomPlayerState_KickFailed));
	EXPECT_FALSE(row(4)->get_node<Button>("KickButton")->is_disabled());
	receive(player_state({ 4, "Dan" }, flatsync::GameRoomPlayerState_Kick));
	EXPECT_EQ(row(4), nullptr);
	// Dan's row went with the kick before this, so the failure has no row to act on and ends in a
	// log line.
	receive(player_state({ 4, "Dan" }, flatsync::GameRoomPlayerState_KickFailed));
	EXPECT_EQ(logged("warning", "Failed to kick player Dan with id 4 from the lobby. Reason: player not found"), 1u);
	// Id 99 was never in the room; the ready state is dropped with a warning and no row is made
	// for it.
	receive(player_state({ 99, "Nobody" }, flatsync::GameRoomPlayerState_Ready));
	EXPECT_EQ(logged("warning", "Failed to ready up the player with id 99 as they're no longer in the game"), 1u);
	// 10 is a state value without a name, which leads to the branch for unhandled states.
	receive(player_state({ 99, "Nobody" }, 10));
	// A state without a name logs the empty text after the colon.
	EXPECT_EQ(logged("error", "Unhandled case for GameRoomPlayerState. Missing branch: "), 1u) << log_.text();
	EXPECT_EQ(logged("error", "Missing branch: GameRoomPlayerState"), 0u);
	// Kept in one vector, since the searches below need begin and end of the same container.
	const Lines chat = chat_lines();
	EXPECT_NE(std::find(chat.begin(), chat.end(), std::pair<std::string, bool>{ "Dan was kicked from the lobby", false }),
			chat.end());
	// rfind() from position 0 tests for a prefix, which leaves the rest of the player's
	// description open. The count is one although two kicks failed: the failure without a row adds
	// no chat line.
	EXPECT_EQ(std::count_if(chat.begin(), chat.end(),
					  [](const auto &p_line) { return p_line.first.rfind("Failed to kick LobbyPlayer{player_id=4", 0) == 0; }),
			1);
}

TEST_F(LobbySyncTest, ChatAndDifficultyFromTheService) {
	join_room({ { 4, "Dan" } });
	chat()->clear();
	receive(chat_from(4, "hello there"));
	// No row has id 99, so the text stays out of the chat and goes to the log with its length, 5
	// for "ghost".
	receive(chat_from(99, "ghost"));
	// The room is already at difficulty 1, so this message adds no chat line; the change to 0
	// after it does.
	receive(difficulty_changed(1));
	receive(difficulty_changed(0));
	EXPECT_EQ(chat_lines(), (Lines{ { "Dan: hello there", false }, { "The game difficulty is now set on easy mode", false } }));
	EXPECT_EQ(difficulty_selector()->get_selected(), 0);
	EXPECT_FALSE(difficulty_selector()->is_disabled());
	EXPECT_EQ(logged("warning", "Received a message 'ghost' of length 5 from a non-existent player id: 99. Ignoring the message."),
			1u);
}

TEST_F(LobbySyncTest, ServiceErrorsShowTwoRedLinesAndOnlyARefusedStartUnlocks) {
	join_room({});
	// With everybody ready the start rule is met, so a start button that stays disabled in the
	// loop is held by the lock.
	everyone_ready();
	struct Case {
		int32_t request_type;
		uint8_t validator;
		const char *general;
		const char *detail;
		const char *log;
	};
	// Each case gives the request type, the validator, the two chat lines and a part of the log
	// line. 0x113 is 275, whose low byte 0x13 is 19, the start request, and it is handled as such.
	// Validator 200 and request type 99 have no name, so the log has nothing in their place and
	// the chat falls back to general texts.
	const Case cases[] = {
		{ 4, 10, "Failed to join the game game.", "The game room doesn't exist.",
				"Received an error response for request type: SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM. Validator: "
				"Validator_GAME_ROOM_EXISTS. Message: Failed to join the game game. The game room doesn't exist." },
		{ 15, 16, "Failed to send chat message.", "The chat message is not valid.", "Validator_VALID_CHAT_MESSAGE" },
		{ 17, 5, "Failed to change the game difficulty.", "You are not the lobby owner.", "REQUEST_DIFFICULTY_CHANGED" },
		{ 0x113, 200, "Failed to start the game.", "Unknown error.",
				"Received an error response for request type: SYNC_MESSAGE_TYPE_REQUEST_START_GAME. Validator: . Message:" },
		{ 99, 0, "An error occurred.", "Unknown error.", "Received an error response for request type: . Validator: Validator_UNKNOWN." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.general);
		chat()->clear();
		// Cleared for each case, so that the count of one belongs to this case's message.
		log_.clear();
		// Locked anew for each case; otherwise the controls freed by a refused start would look
		// free in the case after it.
		screen_->lock_ui(true);
		receive(error(c.request_type, c.validator));
		EXPECT_EQ(chat_lines(), (Lines{ { c.general, true }, { c.detail, true } }));
		EXPECT_EQ(logged("error", c.log), 1u) << log_.text();
		// Other errors leave the lock as it is, because they do not answer the start request that
		// the lock is waiting for.
		const bool start = c.request_type == 0x113;
		EXPECT_EQ(exit_button()->is_disabled(), !start);
		EXPECT_EQ(start_button()->is_disabled(), !start);
		EXPECT_EQ(difficulty_selector()->is_disabled(), !start);
	}
	// A refused start gives Start back only as the start rule allows.
	row(LOCAL)->set_is_ready(false);
	// The lock goes with the refused start, request type 19, but the start rule is applied again:
	// exit is free while Start stays disabled.
	screen_->lock_ui(true);
	receive(error(19, 13));
	EXPECT_FALSE(exit_button()->is_disabled());
	EXPECT_TRUE(start_button()->is_disabled()) << "the owner is not ready";
}

// A game without the player's own soldier is refused and the lobby stays; a
// game with it fills the session and switches, at the room's difficulty when
// the order's is unknown.
TEST_F(LobbySyncTest, AMoveOrderWithoutTheLocalPlayerIsRefusedAndOneWithItFillsTheSessionAndSwitches) {
	join_room({ { 4, "Dan" } });
	// Each entry is id, name, owner flag, character id and spawn index, and the number at the end
	// is the difficulty. Players 4 and 5 are listed but the local 7 is not.
	receive(move_to_game({ { 4, "Dan", true, 2, 1 }, { 5, "Eve", false, 0, 2 } }, 2));
	EXPECT_EQ(chat_lines().back(), std::make_pair(std::string("Failed to start the game"), true));
	EXPECT_EQ(logged("error", "Refusing to start a game without the local player 7"), 1u) << log_.text();
	// The refusal comes before the session is filled, so no half-made game is left in it.
	EXPECT_TRUE(session_->get_players().empty());
	// A scene switch takes effect in later frames, so a few have to pass before its absence means
	// anything.
	frames(3);
	EXPECT_TRUE(on_scene("res://screens/LobbyScreen.tscn"));
	EXPECT_FALSE(exit_button()->is_disabled());

	receive(move_to_game({ { 4, "Dan", false, 2, 1 }, { LOCAL, "Me", true, 0, 2 } }, 7));
	// The ownership comes from the local player's own entry, which is marked as owner here while
	// Dan's is not.
	EXPECT_TRUE(session_->is_lobby_owner());
	EXPECT_EQ(session_->get_local_player_id(), LOCAL);
	EXPECT_EQ(session_->get_difficulty(), 1) << "the room's, not the unknown 7";
	// Fatal on a wrong size, since at() below throws for a missing id.
	ASSERT_EQ(session_->get_players().size(), 2u);
	EXPECT_EQ(session_->get_players().at(4).get_character_id(), 2);
	EXPECT_EQ(session_->get_players().at(LOCAL).get_spawn_index(), 2);
	ASSERT_TRUE(run_until([&] { return on_scene("res://screens/GameScreen.tscn"); })) << log_.text();
}

TEST_F(LobbySyncTest, AnUnknownDifficultyIsIgnoredWhereverTheServiceSendsIt) {
	join_room({});
	chat()->clear();
	receive(difficulty_changed(7));
	// The same rule on the other path: the snapshot still updates the room, but its difficulty -1
	// is dropped and the 1 from the join stays.
	receive(snapshot("ROOM1", -1, true, { { LOCAL, "Me", 1, true } }, false));
	EXPECT_EQ(screen_->get_difficulty(), 1);
	EXPECT_EQ(difficulty_selector()->get_selected(), 1);
	EXPECT_FALSE(difficulty_selector()->is_disabled());
	EXPECT_TRUE(chat_lines().empty()) << "no hard mode";
	EXPECT_EQ(logged("warning", "Ignoring the unknown difficulty 7"), 1u);
	EXPECT_EQ(logged("warning", "Ignoring the unknown difficulty -1 of room ROOM1"), 1u);
	// A known value is still taken after the ignored ones, and the chat then holds its line alone.
	receive(difficulty_changed(2));
	EXPECT_EQ(difficulty_selector()->get_selected(), 2);
	EXPECT_EQ(chat_lines(), (Lines{ { "The game difficulty is now set on hard mode", false } }));
}

// The room is the players its snapshot lists, whatever count it gives.
TEST_F(LobbySyncTest, ASnapshotCountingFewerPlayersThanItListsShowsThemAll) {
	join_room({});
	// The final 1 is the count the message claims, against three listed players. Rows, voice mode
	// and the leave button all follow the list.
	receive(snapshot("ROOM1", 1, true, { { LOCAL, "Me", 1, true }, { 4, "Dan" }, { 9, "Ivy" } }, false, 1));
	EXPECT_EQ(rows_in_order(), (std::vector<int64_t>{ LOCAL, 4, 9 }));
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::SEND);
	EXPECT_FALSE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());
	EXPECT_EQ(logged("warning", "Room ROOM1 counts 1 players but lists 3"), 1u);
}

TEST_F(LobbySyncTest, AnOwnerUpdateForAPlayerWithoutARowChangesNobody) {
	join_room({ { 4, "Dan" } });
	// Makes the start button available, so that a loss of ownership would show on it too.
	everyone_ready();
	// The row has to be found before the current owner is demoted; the other way round the room
	// would be left with no owner.
	receive(player_state({ 99, "Ghost", 1, true }, flatsync::GameRoomPlayerState_Owner));
	EXPECT_TRUE(screen_->is_lobby_owner());
	EXPECT_TRUE(row(LOCAL)->is_lobby_owner());
	EXPECT_FALSE(row(4)->get_node<Button>("KickButton")->is_disabled());
	EXPECT_FALSE(row(4)->get_node<Button>("OwnerButton")->is_disabled());
	EXPECT_FALSE(difficulty_selector()->is_disabled());
	EXPECT_FALSE(start_button()->is_disabled());
	EXPECT_TRUE(chat_lines().empty()) << "no line about an owner";
}

// Kicking or promoting another player is the owner's to ask for: from anyone
// else the request is not even tried, and the row stays as it was.
TEST_F(LobbySyncTest, ANonOwnerNeitherKicksNorPromotesAnotherPlayer) {
	join_room({ { 4, "Dan", 1, true }, { 5, "Eve" } }, false);
	ASSERT_FALSE(screen_->is_lobby_owner());
	// Called directly, because the buttons on another player's row are disabled for a member and a
	// click would not get this far.
	screen_->on_request_kick_player(5);
	screen_->on_request_make_owner_player(5);
	EXPECT_EQ(logged("warning", "Can't kick the player LobbyPlayer{player_id=5"), 1u) << log_.text();
	EXPECT_EQ(logged("warning", "as you are not the lobby owner"), 1u);
	EXPECT_EQ(logged("warning", "Only lobby owners can promote the player LobbyPlayer{player_id=5"), 1u) << log_.text();
	// The link is down, so an attempt to send would have logged this error. Its absence shows that
	// the ownership is checked before the request is sent.
	EXPECT_EQ(logged("error", "Failed to send change request"), 0u) << "not even tried";
	ASSERT_NE(row(5), nullptr);
	EXPECT_FALSE(row(5)->is_lobby_owner());
}

// The player's line stays in the input when it could not be sent.
TEST_F(LobbySyncTest, AChatLineThatCouldNotBeSentStaysInTheInput) {
	join_room({});
	auto *input = chat()->get_node<LineEdit>("ChatMessagesLineEdit");
	// A key event goes to the control with the focus, so without this the Enter key would not
	// reach the input.
	input->grab_focus();
	input->set_text("hello there");
	Input::get_singleton()->parse_input_event(qv_test::enter_pressed());
	frames(1);
	// The closed link makes the send fail, and the input is to be emptied after a successful send
	// alone, so the player can try again.
	EXPECT_EQ(logged("error", "Failed to send a chat message message: 'hello there'"), 1u) << log_.text();
	EXPECT_EQ(input->get_text(), String("hello there"));
}

TEST_F(LobbySyncTest, MessagesWithoutBodiesUnverifiableBuffersAndOtherTypesChangeNothing) {
	join_room({ { 4, "Dan" } });
	// Kept to compare with the chat at the end, whatever the join has put there.
	const Lines before = chat_lines();
	// Each message names a type but has no body, so a handler has to check for the body before it
	// reads it. The last one is a request, a kind that clients send rather than receive.
	for (const flatsync::SYNC_MESSAGE_TYPE type :
			{ flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT,
					flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED,
					flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR,
					flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER,
					flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME }) {
		receive(bodiless(type));
	}
	// Too short even for the four-byte root offset of a FlatBuffer, so verification fails.
	receive(Bytes{ 1, 2, 3 });
	// Gives deferred work, such as a scene switch, the chance to show itself before the state is
	// compared.
	frames(2);
	EXPECT_EQ(chat_lines(), before);
	EXPECT_EQ(players_list()->get_current_players(), (std::unordered_set<int64_t>{ LOCAL, 4 }));
	EXPECT_EQ(status_label()->get_text(), String("CONNECTED"));
	EXPECT_EQ(sync_->get_buffer_size(), 0u) << "the builder is cleared";
	EXPECT_TRUE(on_scene("res://screens/LobbyScreen.tscn"));
}

} // namespace
