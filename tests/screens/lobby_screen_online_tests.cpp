// The lobby screen against the stand-in Sync service on port 443: the room it
// is given, a second player (a client of the test's own) joining through the
// service's ICE negotiation over the scripted transport, chat, difficulty,
// readiness and the start that leads to the game screen; and the lobby opened
// again on a link that stayed open.

#include "lobby_screen_fixture.hpp"
#include "support/input_events.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/gui_choose.hpp>
#include <standin/gui_press.hpp>
#include <standin/text.hpp>

#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/texture_rect.hpp>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace godot;
using Lines = std::vector<std::pair<std::string, bool>>;

namespace {

// One capture period of samples whose squares add up to the sum: a few loud
// samples, the rest silent. Played over and over, every period the device
// hands over holds the same samples, whatever frame it starts at.
std::vector<int16_t> period_with_energy(uint64_t p_sum_of_squares) {
	std::vector<int16_t> samples(AudioProcessManager::FRAME_SIZE, 0);
	uint64_t left = p_sum_of_squares;
	for (size_t i = 0; i < samples.size() && left > 0; ++i) {
		auto value = static_cast<uint64_t>(std::sqrt(static_cast<double>(left)));
		while (value * value > left) {
			--value;
		}
		samples[i] = static_cast<int16_t>(value);
		left -= value * value;
	}
	EXPECT_EQ(left, 0u);
	return samples;
}

String mic_image(LobbyPlayer *p_row) {
	const auto *image = p_row->get_node<TextureRect>("PlayerNameLabel/MicImage");
	const Ref<Texture2D> texture = image != nullptr ? image->get_texture() : Ref<Texture2D>();
	return texture.is_valid() ? texture->get_path() : String();
}

class LobbyOnlineTest : public qv_test::LobbyScreenTest {
protected:
	void SetUp() override {
		qv_test::LobbyScreenTest::SetUp();
		// A skip or fatal failure in the base SetUp returns from that function alone, so it has to
		// be tested here before a lobby is opened on an unready fixture.
		if (IsSkipped() || HasFatalFailure()) {
			return;
		}
		// A fatal failure here keeps the test body from running, so the tests can take the room
		// and the player id for granted.
		ASSERT_TRUE(open_online_lobby()) << log_.text();
	}

	std::string room_key() const { return room_connector()->get_game_room_key(); }
	// Null stands for an id without a row, which lets a test wait for a row to appear or check
	// that it has gone.
	LobbyPlayer *row(int64_t p_id) const { return players_list()->get_lobby_player(p_id).value_or(nullptr); }
	// The guest's next message of the type, with the engine's frames running
	// meanwhile (the lobby answers in them).
	std::optional<qv_sync_test::Bytes> take(qv_sync_test::TestClient &p_client, flatsync::SYNC_MESSAGE_TYPE p_type) {
		std::optional<qv_sync_test::Bytes> message;
		run_until([&] {
			// A zero wait makes each poll return at once. A blocking take would hold up the very
			// frames in which the lobby answers.
			message = p_client.probe->take(p_type, std::chrono::milliseconds(0));
			return message.has_value();
		});
		// Still empty when the wait ran out, so callers assert has_value() before they read it.
		return message;
	}

	// Starts the client and waits for its welcome and authentication: its
	// player id, 0 when one did not come.
	int64_t sign_in(qv_sync_test::TestClient &p_client, const std::string &p_name) {
		p_client.client->start();
		if (!take(p_client, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE).has_value()) {
			return 0;
		}
		p_client.send(qv_sync_test::authenticate(p_name));
		const auto authenticated = take(p_client, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER);
		return authenticated.has_value()
				? qv_sync_test::body<flatsync::AuthenticatePlayerResponse>(*authenticated).player_id()
				: 0;
	}

	bool chat_has(const std::string &p_line) const {
		// Compares whole lines, name and punctuation included; the flag beside each line is
		// ignored.
		const Lines lines = chat_lines();
		return std::any_of(lines.begin(), lines.end(), [&](const auto &p_entry) { return p_entry.first == p_line; });
	}
};

TEST_F(LobbyOnlineTest, ARoomOfItsOwnThenChatDifficultyReadinessAndTheStartOfAGame) {
	// Sent before the service knew the player.
	std::vector<qv_sync_service::ReceivedMessage> authentication;
	for (const auto &message : service_->received()) {
		if (message.type == flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER) {
			authentication.push_back(message);
		}
	}
	ASSERT_EQ(authentication.size(), 1u);
	EXPECT_EQ(authentication[0].player_id, 0);
	EXPECT_EQ(qv_sync_test::body<flatsync::AuthenticatePlayerRequest>(authentication[0].bytes).level(), 1);
	const auto join = sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM);
	ASSERT_EQ(join.size(), 1u);
	EXPECT_TRUE(qv_sync_test::body<flatsync::JoinGameRoomRequest>(join[0].bytes).new_room());
	const auto room = service_->room_of_player(local_id());
	ASSERT_TRUE(room.has_value());
	EXPECT_EQ(room_key(), room->key);
	EXPECT_TRUE(screen_->is_lobby_owner());
	const std::string name = standin::utf8(player_name_label()->get_text());
	EXPECT_EQ(chat_lines(), (Lines{ { name + " has joined the room", false } }));

	// The line shows when the service's copy arrives, not before; the input
	// empties once the line is sent.
	auto *input = chat()->get_node<LineEdit>("ChatMessagesLineEdit");
	input->set_text("hello all");
	screen_->on_request_send_message("hello all");
	EXPECT_EQ(input->get_text(), String());
	EXPECT_EQ(chat_lines().size(), 1u);
	ASSERT_TRUE(run_until([&] { return chat_has(name + ": hello all"); })) << log_.text();

	ASSERT_TRUE(standin::choose_item(difficulty_selector(), 2));
	EXPECT_TRUE(difficulty_selector()->is_disabled()) << "until the service answers";
	ASSERT_TRUE(run_until([&] { return !difficulty_selector()->is_disabled(); })) << log_.text();
	EXPECT_EQ(difficulty_selector()->get_selected(), 2);
	// The owner already shows the difficulty it chose: no line for it.
	EXPECT_FALSE(chat_has("The game difficulty is now set on hard mode"));

	auto *ready = row(local_id())->get_node<Button>("ReadyButton");
	ASSERT_TRUE(standin::press_button(ready));
	EXPECT_TRUE(ready->is_disabled()) << "until the service answers";
	ASSERT_TRUE(run_until([&] { return !ready->is_disabled(); })) << log_.text();
	EXPECT_TRUE(row(local_id())->is_ready());
	EXPECT_TRUE(service_->player(local_id())->is_ready);
	EXPECT_FALSE(start_button()->is_disabled());

	const int64_t id = local_id();
	ASSERT_TRUE(standin::press_button(start_button()));
	EXPECT_EQ(status_label()->get_text(), String("Starting game..."));
	ASSERT_TRUE(run_until([&] { return on_scene("res://screens/GameScreen.tscn"); })) << log_.text();
	ASSERT_EQ(session_->get_players().size(), 1u);
	const GamePlayer &player = session_->get_players().at(id);
	EXPECT_EQ(player.get_username(), name);
	EXPECT_TRUE(player.is_lobby_owner());
	EXPECT_EQ(session_->get_local_player_id(), id);
	EXPECT_TRUE(session_->is_lobby_owner());
	EXPECT_EQ(session_->get_difficulty(), 2);
}

// The service leads the negotiation: the lobby's stream to the newcomer, its
// description and connection report, the newcomer's; then the room's
// announcement. The newcomer is a client of the test's own.
TEST_F(LobbyOnlineTest, ASecondPlayerJoinsThroughTheNegotiationThenChatsAndIsKicked) {
	qv_sync_test::TestClient guest("localhost", 443);
	const int64_t guest_id = sign_in(guest, "Guest");
	ASSERT_NE(guest_id, 0);
	guest.send(qv_sync_test::join_room(room_key()));
	const auto streams = take(guest, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS);
	ASSERT_TRUE(streams.has_value());
	const int64_t ice_request_id = qv_sync_test::body<flatsync::CreateICEStreamsResponse>(*streams).ice_request_id();

	// The lobby has made its stream to the guest and waits for it.
	ASSERT_TRUE(run_until([&] { return screen_->get_joining_players().count(guest_id) == 1; })) << log_.text();
	EXPECT_TRUE(chat_has("Guest is attempting to join the room..."));
	EXPECT_TRUE(start_button()->is_disabled());
	ASSERT_TRUE(ice_->has_stream(guest_id));
	ice_->set_local_description(guest_id, "lobby-description");
	std::thread([&] { ice_->on_candidate_gathering_complete(guest_id, ice_request_id, true); }).join();
	const auto relayed = take(guest, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS);
	ASSERT_TRUE(relayed.has_value()) << log_.text();
	const auto &remote = qv_sync_test::at(qv_sync_test::body<flatsync::IceConnectPlayersResponse>(*relayed).streams(), 0);
	EXPECT_EQ(qv_sync_test::text(remote.sdp()), "lobby-description");

	guest.send(qv_sync_test::sdp(true, local_id(), "guest-description", ice_request_id));
	ASSERT_TRUE(run_until([&] { return !ice_->connected().empty(); })) << log_.text();
	EXPECT_EQ(ice_->connected().front(), std::make_pair(guest_id, std::string("guest-description")));
	std::thread([&] { ice_->on_candidate_state_changed(guest_id, ice_request_id, ICEConnectionState::CONNECTED); }).join();
	guest.send(qv_sync_test::connection_status(local_id(), true, ice_request_id));

	ASSERT_TRUE(run_until([&] { return row(guest_id) != nullptr && screen_->get_joining_players().empty(); })) << log_.text();
	EXPECT_TRUE(chat_has("Guest has joined the room"));
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::SEND);
	EXPECT_FALSE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());

	guest.send(qv_sync_test::chat("hi from the guest"));
	ASSERT_TRUE(run_until([&] { return chat_has("Guest: hi from the guest"); })) << log_.text();

	ASSERT_TRUE(standin::press_button(row(guest_id)->get_node<Button>("KickButton")));
	ASSERT_TRUE(run_until([&] { return chat_has("Guest was kicked from the lobby"); })) << log_.text();
	EXPECT_EQ(row(guest_id), nullptr);
	EXPECT_EQ(logged("info", "Initiated GameRoomPlayerRequestChange_Kick request for player LobbyPlayer{player_id=" +
								 std::to_string(guest_id)),
			1u)
			<< log_.text();
}

// This time the lobby is the newcomer: another player's room, joined by its
// key through the negotiation; then the lobby's own readiness and the owner's
// start. The owner is a client of the test's own.
TEST_F(LobbyOnlineTest, ANewcomerJoinsThroughTheNegotiationGetsReadyAndIsStartedByTheOwner) {
	qv_sync_test::TestClient host("localhost", 443);
	const int64_t host_id = sign_in(host, "Host");
	ASSERT_NE(host_id, 0);
	host.send(qv_sync_test::join_new_room());
	const auto own_room = take(host, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT);
	ASSERT_TRUE(own_room.has_value());
	const std::string key =
			qv_sync_test::text(qv_sync_test::body<flatsync::GameRoomSnapshotResponse>(*own_room).room_key());

	// The code typed in, then a tap on Join through the engine's input.
	room_connector()->get_node<LineEdit>("LobbyCodeTextEdit")->set_text(String::utf8(key.c_str()));
	const Rect2 join_rect = room_connector()->get_node<Button>("JoinLobbyButton")->get_global_rect();
	for (const bool pressed : { true, false }) {
		Input::get_singleton()->parse_input_event(qv_test::touch_at(join_rect.position + join_rect.size / 2, pressed));
		frames(1);
	}
	// Its own room's request came first.
	ASSERT_TRUE(run_until([&] { return sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM).size() == 2; })) << log_.text();
	const auto joins = sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM);
	const auto &join = qv_sync_test::body<flatsync::JoinGameRoomRequest>(joins[1].bytes);
	EXPECT_FALSE(join.new_room());
	EXPECT_EQ(qv_sync_test::text(join.room_key()), key);
	const auto about = take(host, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN);
	ASSERT_TRUE(about.has_value()) << log_.text();
	const int64_t ice_request_id = qv_sync_test::body<flatsync::PlayerIsAboutToJoinResponse>(*about).ice_request_id();
	ASSERT_TRUE(run_until([&] { return ice_->has_stream(host_id); })) << log_.text();
	ice_->set_local_description(host_id, "newcomer-description");
	std::thread([&] { ice_->on_candidate_gathering_complete(host_id, ice_request_id, true); }).join();
	ASSERT_TRUE(take(host, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS).has_value()) << log_.text();
	host.send(qv_sync_test::sdp(true, local_id(), "host-description", ice_request_id));
	ASSERT_TRUE(run_until([&] { return !ice_->connected().empty(); })) << log_.text();
	std::thread([&] { ice_->on_candidate_state_changed(host_id, ice_request_id, ICEConnectionState::CONNECTED); }).join();
	host.send(qv_sync_test::connection_status(local_id(), true, ice_request_id));
	const std::string name = standin::utf8(player_name_label()->get_text());
	ASSERT_TRUE(run_until([&] { return chat_has(name + " has joined the room"); })) << log_.text();
	EXPECT_EQ(room_key(), key);
	EXPECT_FALSE(screen_->is_lobby_owner());
	ASSERT_NE(row(host_id), nullptr);
	EXPECT_TRUE(row(host_id)->get_node<Button>("ReadyButton")->is_disabled()) << "another player's readiness";

	auto *ready = row(local_id())->get_node<Button>("ReadyButton");
	EXPECT_FALSE(ready->is_disabled()) << "the newcomer readies its own row";
	ASSERT_TRUE(standin::press_button(ready));
	ASSERT_TRUE(run_until([&] { return service_->player(local_id())->is_ready && !ready->is_disabled(); })) << log_.text();
	host.send(qv_sync_test::change(host_id, flatsync::GameRoomPlayerRequestChange_Ready, true));
	ASSERT_TRUE(run_until([&] { return row(host_id)->is_ready(); })) << log_.text();
	EXPECT_TRUE(start_button()->is_disabled()) << "only the owner starts";

	// Not the owner: kicking the owner, promoting it or oneself is refused
	// here and nothing goes out.
	const size_t count = sent_count();
	screen_->on_request_kick_player(host_id);
	screen_->on_request_make_owner_player(host_id);
	screen_->on_request_make_owner_player(local_id());
	EXPECT_EQ(logged("warning", "You can't make yourself an owner"), 1u);
	EXPECT_EQ(logged("warning", "as you are not the lobby owner"), 1u) << log_.text();
	EXPECT_EQ(logged("warning", "is already a lobby owner"), 1u) << log_.text();
	EXPECT_TRUE(nothing_more_sent_after(count));

	// Made the owner, the lobby hands the mark back through the row's button.
	host.send(qv_sync_test::change(local_id(), flatsync::GameRoomPlayerRequestChange_Owner));
	ASSERT_TRUE(run_until([&] { return screen_->is_lobby_owner(); })) << log_.text();
	auto *owner_button = row(host_id)->get_node<Button>("OwnerButton");
	ASSERT_TRUE(standin::press_button(owner_button));
	EXPECT_TRUE(owner_button->is_disabled()) << "until the service answers";
	ASSERT_TRUE(run_until([&] { return row(host_id)->is_lobby_owner() && !screen_->is_lobby_owner(); })) << log_.text();
	const auto changes = sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE);
	ASSERT_FALSE(changes.empty());
	const auto &promotion = qv_sync_test::body<flatsync::GameRoomPlayerStateChangeRequest>(changes.back().bytes);
	EXPECT_EQ(promotion.change(), flatsync::GameRoomPlayerRequestChange_Owner);
	EXPECT_EQ(qv_sync_test::ref(promotion.player()).player_id(), host_id);

	const int64_t id = local_id();
	host.send(qv_sync_test::start_game());
	ASSERT_TRUE(run_until([&] { return on_scene("res://screens/GameScreen.tscn"); })) << log_.text();
	EXPECT_EQ(session_->get_players().size(), 2u);
	EXPECT_EQ(session_->get_local_player_id(), id);
	EXPECT_FALSE(session_->is_lobby_owner());
}

// The player types in one of the two text lines and touches it again; the
// voice chat key, typed meanwhile, must not open the microphone. Touches and
// keys go through the engine's input.
TEST_F(LobbyOnlineTest, TypingInEitherTextLineKeepsTheVoiceKeyFromOpeningTheMicrophone) {
	const auto send = [&](const Ref<InputEvent> &p_event) {
		Input::get_singleton()->parse_input_event(p_event);
		frames(1);
	};
	const auto touch = [&](const Vector2 &p_at) { send(qv_test::touch_at(p_at)); };
	const auto voice_key = [&](bool p_pressed) { send(qv_test::physical_key(KEY_V, p_pressed)); };
	for (const char *path : { "LobbyChatInterface/ChatMessagesLineEdit", "TopBar/LobbyRoomConnector/LobbyCodeTextEdit" }) {
		SCOPED_TRACE(path);
		auto *line = screen_->get_node<LineEdit>(path);
		ASSERT_NE(line, nullptr);
		line->grab_focus();
		frames(1);
		const Rect2 rect = line->get_global_rect();
		touch(rect.position + rect.size / 2);
		voice_key(true);
		EXPECT_FALSE(voice_->is_process_capture_data()) << "typed, not spoken";
		voice_key(false);

		// A touch away from both lines ends the typing: the key speaks again.
		touch(Vector2(-50, -50));
		EXPECT_FALSE(line->has_focus());
		voice_key(true);
		EXPECT_TRUE(voice_->is_process_capture_data());
		voice_key(false);
		EXPECT_FALSE(voice_->is_process_capture_data());
	}
}

// As after a game: the link stayed open, so the lobby authenticates at once.
TEST_F(LobbyOnlineTest, OpenedAgainOnAnOpenLinkItAuthenticatesAtOnceWithoutANewConnection) {
	// The service's record covers the whole test, SetUp included, so the counts are taken first
	// and only the differences are checked.
	const size_t connections = service_->upgraded_count();
	const size_t authentications = sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER).size();
	// Set before the new lobby opens, which then has to send the play-again request.
	session_->set_play_again(true);
	// queue_free() only marks the node; the frame that follows deletes it, so two lobbies never
	// share the link.
	screen_->queue_free();
	frames(1);
	open_lobby();
	EXPECT_EQ(logged("info", "Sync service is already connected and the game is up to date. Sending authentication request..."),
			1u);
	ASSERT_TRUE(run_until([&] {
		return sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN).size() == 1 &&
				status_label()->get_text() == String("CONNECTED");
	})) << log_.text();
	EXPECT_EQ(sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER).size(), authentications + 1);
	// One more authentication with no more connections proves that the open link was used again.
	EXPECT_EQ(service_->upgraded_count(), connections);
}

// Voice chat on in the player's settings.
class LobbyVoiceOnlineTest : public LobbyOnlineTest {
protected:
	void before_autoloads() override { user_dir_.write("settings.cfg", "[voice_chat]\n\nenabled=true\n"); }
};

// The speaking mark turns on at a measured level of exactly 0.002 and is off
// just below it. Over one 960-frame period at unit gain, squares adding up to
// 4122917 measure exactly that level as a 32-bit float, one less a level just
// under it: the fake microphone plays each in turn.
TEST_F(LobbyVoiceOnlineTest, TheSpeakingMarkTurnsOnAtExactlyTheThreshold) {
	constexpr uint64_t AT_THRESHOLD = 4122917;
	ASSERT_EQ(static_cast<float>(std::sqrt(AT_THRESHOLD / 960.0) / 32767.0), 0.002f);
	ASSERT_LT(static_cast<float>(std::sqrt((AT_THRESHOLD - 1) / 960.0) / 32767.0), 0.002f);
	LobbyPlayer *local = row(local_id());
	ASSERT_NE(local, nullptr);
	ASSERT_TRUE(local->is_local_authority());
	voice_->set_mic_boost(1.0);
	const auto play = [&](uint64_t p_sum) {
		const auto samples = std::make_shared<std::vector<int16_t>>(period_with_energy(p_sum));
		audio_->set_capture_source([samples](uint64_t p_frame) { return (*samples)[p_frame % samples->size()]; });
	};
	const auto voice_key = [&](bool p_pressed) {
		Input::get_singleton()->parse_input_event(qv_test::physical_key(KEY_V, p_pressed));
		frames(1);
	};
	voice_key(true);
	ASSERT_TRUE(voice_->is_process_capture_data());

	const auto shows = [&](const char *p_image) {
		return run_until([&] { return mic_image(local) == String(p_image); });
	};
	// Loud first: the row shows the mark. Then just below the threshold it
	// goes back to idle, and at the threshold it is on again.
	play(AT_THRESHOLD * 4);
	ASSERT_TRUE(shows(LobbyPlayer::MIC_ACTIVE_PATH)) << mic_image(local).utf8().get_data();
	play(AT_THRESHOLD - 1);
	EXPECT_TRUE(shows(LobbyPlayer::MIC_IDLE_PATH)) << mic_image(local).utf8().get_data();
	EXPECT_GT(voice_->get_capture_activity_level(), 0.0019f);
	EXPECT_LT(voice_->get_capture_activity_level(), 0.002f);
	play(AT_THRESHOLD);
	EXPECT_TRUE(run_until([&] { return voice_->get_capture_activity_level() == 0.002f; }));
	EXPECT_TRUE(shows(LobbyPlayer::MIC_ACTIVE_PATH)) << mic_image(local).utf8().get_data();
	voice_key(false);
}

// The game-over screen's Play again opens the lobby on the link that stayed
// open: no welcome comes, and the devices the lobby stopped start again.
TEST_F(LobbyVoiceOnlineTest, TheDevicesRunInTheFirstLobbyAndAgainAfterPlayAgain) {
	ASSERT_TRUE(settings_->is_voice_chat_enabled());
	EXPECT_EQ(audio_->open_devices(), 2u);
	for (int round = 0; round < 2; ++round) {
		SCOPED_TRACE(round);
		session_->set_play_again(true);
		screen_->queue_free();
		frames(1);
		open_lobby();
		EXPECT_EQ(audio_->open_devices(), 2u) << log_.text();
		ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("CONNECTED"); })) << log_.text();
	}
	EXPECT_EQ(logged("info", "Successfully started capture device: Mic at index 0"), 3u);
	EXPECT_EQ(logged("info", "Successfully started playback device: Speaker at index 0"), 3u);
}

TEST_F(LobbyOnlineTest, LeavingTheRoomStopsTheStreamsClearsTheChatAndTheServiceGivesARoomOfItsOwn) {
	const std::string first = room_key();
	// The transport may have been stopped before, so one further stop is expected, not a total of
	// one.
	const int stops = ice_->stops();
	screen_->on_request_leave_room();
	EXPECT_EQ(logged("info", "Attempting to leave the current game room: " + first), 1u);
	// Checked before the wait below: the lock, the empty chat and the stop belong to the request
	// itself, not to the service's answer.
	EXPECT_TRUE(room_connector()->get_node<Button>("LeaveLobbyButton")->is_disabled());
	EXPECT_TRUE(chat_lines().empty());
	EXPECT_EQ(ice_->stops(), stops + 1);
	// The old key is the only mark by which the new room can be told from the one just left.
	ASSERT_TRUE(run_until([&] { return room_key() != first; })) << log_.text();
	EXPECT_EQ(sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM).size(), 1u);
	EXPECT_EQ(service_->room_of_player(local_id())->key, room_key());
	EXPECT_EQ(status_label()->get_text(), String("CONNECTED"));
}

} // namespace
