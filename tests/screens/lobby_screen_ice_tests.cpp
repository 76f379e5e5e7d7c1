// The lobby screen's side of the ICE negotiation over a scripted transport:
// the streams it makes, the service's ICE messages, the transport's reports
// raised on a thread of the test's own, and what goes to the Sync service
// (the stand-in on port 443). Then the start of the audio devices.

#include "lobby_messages.hpp"
#include "lobby_screen_fixture.hpp"

#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screens/loading_screen.hpp"
#include "screens/lobby_screen.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/core/object.hpp>

#include <functional>
#include <limits>
#include <thread>

using namespace godot;
using namespace qv_lobby_test;
using Lines = std::vector<std::pair<std::string, bool>>;

namespace {

// The expected log texts spell these two out as "player 20" and "ICE id 55", so a change here has
// to be made there too.
constexpr int64_t NEWCOMER = 20;
constexpr int64_t ICE_ID = 55;

// Raises a report of the transport as an agent's thread does.
void on_agent_thread(const std::function<void()> &p_report) {
	std::thread agent(p_report);
	// After the join the report has been raised, but the screen handles it later, in the engine's
	// frames. Tests therefore wait for a message or a log line before they check the effect.
	agent.join();
}

class LobbyIceTest : public qv_test::LobbyScreenTest {
protected:
	void SetUp() override {
		qv_test::LobbyScreenTest::SetUp();
		if (IsSkipped() || HasFatalFailure()) {
			return;
		}
		ASSERT_TRUE(open_online_lobby()) << log_.text();
		// Sent messages are looked up by this id, and 0 is what the service records for a player
		// it does not know yet.
		ASSERT_GT(local_id(), 0);
	}

	// The screen handles the message within this call, so its effects can be checked on the next
	// line without running frames.
	void receive(const Bytes &p_bytes) { screen_->sync_on_message(qv_test::packed(p_bytes)); }

	// Handles one message as receive does, but hands the screen's answer to the test. Empty bytes
	// mean that the screen had nothing to answer.
	Bytes reply_to(const Bytes &p_bytes) {
		const PackedByteArray array = qv_test::packed(p_bytes);
		const auto message = sync_->get_sync_message(array);
		EXPECT_TRUE(message.has_value());
		const LobbyScreen::Reply reply = screen_->process_sync_request(*message);
		return reply != nullptr ? serialised(*reply) : Bytes();
	}

	// Waits for the screen's p_count-th message of the type.
	std::optional<qv_sync_service::ReceivedMessage> wait_sent(flatsync::SYNC_MESSAGE_TYPE p_type, size_t p_count = 1) {
		// p_count starts at 1 and covers the whole test, not just what follows the call: for 2 it
		// waits until two messages of the type exist and returns index 1. A timeout gives nullopt.
		if (!run_until([&] { return sent(p_type).size() >= p_count; })) {
			return std::nullopt;
		}
		return sent(p_type)[p_count - 1];
	}
};

TEST_F(LobbyIceTest, StreamOptionsComeFromTheConfigurationWithTheRelaysPortsAndTheServicesIds) {
	qv_test::TempDir dir;
	// The file names no ports, so the 3478 expected below has to be filled in by the code under
	// test. The quoted password checks that its space survives the parsing.
	const GameDebugConfig config(dir.write("quornvale.info",
			"game\n{\n  ice\n  {\n    stun_host stun.example\n    turn_host turn.example\n    turn_username user\n"
			"    turn_password \"pa ss\"\n  }\n}\n"));
	const ICEOptions options = screen_->make_ice_options(NEWCOMER, ICE_ID, config);
	EXPECT_EQ(options.stream_id, ICE_ID);
	EXPECT_EQ(options.player_id, NEWCOMER);
	EXPECT_EQ(options.local_player_id, local_id());
	EXPECT_EQ(options.stun_host, "stun.example");
	EXPECT_EQ(options.stun_port, 3478);
	ASSERT_EQ(options.turn_servers.size(), 1u);
	EXPECT_EQ(options.turn_servers[0].host, "turn.example");
	EXPECT_EQ(options.turn_servers[0].port, 3478);
	EXPECT_EQ(options.turn_servers[0].username, "user");
	EXPECT_EQ(options.turn_servers[0].password, "pa ss");

	// Without a property file: the build's defaults.
	receive(about_to_join({ NEWCOMER, "Newbie" }, ICE_ID));
	// A size of one also shows that the direct call of make_ice_options above created no stream.
	ASSERT_EQ(ice_->created().size(), 1u);
	const ICEOptions made = ice_->created()[0];
	EXPECT_EQ(made.stream_id, ICE_ID);
	EXPECT_EQ(made.turn_servers.at(0).username, "quornvale");
	EXPECT_EQ(made.turn_servers.at(0).password, "");
	// The id is kept for each player; later reports of the transport are matched against it.
	EXPECT_EQ(traversal_->get_ice_request_id(NEWCOMER), ICE_ID);
}

TEST_F(LobbyIceTest, ANewcomersNegotiationKeepsTheStartButtonDisabledUntilItEnds) {
	// The readiness is set on the row itself, with no message to make the screen look at its
	// button again, hence the explicit call that follows.
	players_list()->get_or_create_lobby_player(local_id())->set_is_ready(true);
	screen_->enable_start_button_if_applicable();
	ASSERT_FALSE(start_button()->is_disabled()) << "the owner alone and ready";
	// The first pass ends in a join, the second in a failure. The second uses id 21, so nothing
	// left over from player 20 can satisfy it.
	for (const bool joins : { true, false }) {
		SCOPED_TRACE(joins);
		const int64_t id = joins ? NEWCOMER : NEWCOMER + 1;
		receive(about_to_join({ id, "Newbie" }, ICE_ID));
		EXPECT_EQ(screen_->get_joining_players(), std::unordered_set<int64_t>{ id });
		EXPECT_TRUE(start_button()->is_disabled());
		EXPECT_EQ(chat_lines().back(), std::make_pair(std::string("Newbie is attempting to join the room..."), false));
		if (joins) {
			receive(player_state({ id, "Newbie", 1, false, 0, true }, flatsync::GameRoomPlayerState_PlayerJoined));
			EXPECT_TRUE(screen_->get_joining_players().empty());
			// The newcomer's row starts not ready; once ready, start is possible.
			receive(player_state({ id, "Newbie", 1, false, 0, true }, flatsync::GameRoomPlayerState_Ready));
			EXPECT_FALSE(start_button()->is_disabled());
			// Takes the newcomer out again, so that the second pass also begins with the owner
			// alone and ready.
			receive(player_state({ id, "Newbie" }, flatsync::GameRoomPlayerState_PlayerLeave));
		} else {
			receive(ice_failed({ id, "Newbie" }, { local_id(), "Me" }, "ROOM"));
			EXPECT_TRUE(screen_->get_joining_players().empty());
			EXPECT_FALSE(start_button()->is_disabled());
			EXPECT_EQ(chat_lines().back(), std::make_pair(std::string("Newbie failed to join the room. Caused by: Me"), true));
			// The failure has to remove the stream as well as the wait, or the connection to a
			// player who never joined would linger.
			EXPECT_FALSE(ice_->has_stream(id));
		}
	}
	// Here the player who failed is this one, so the line says "You" and names the room.
	receive(ice_failed({ local_id(), "Me" }, { 4, "Dan" }, "ROOM9"));
	EXPECT_EQ(chat_lines().back(), std::make_pair(std::string("You failed to join the room ROOM9. Caused by: Dan"), true));
}

// Every way a negotiation ends without the join frees the start: the
// newcomer leaving or kicked, a room just joined, this player kicked or
// leaving.
TEST_F(LobbyIceTest, ANegotiationThatEndsWithoutTheJoinNoLongerHoldsUpTheStart) {
	const int64_t me = local_id();
	// One way for a negotiation to end: end gets the newcomer's id and brings it about, and
	// start_enabled is what the start button has to show afterwards.
	struct Case {
		const char *name;
		std::function<void(int64_t)> end;
		bool start_enabled;
	};
	const Case cases[] = {
		{ "the newcomer leaves",
				[&](int64_t p_id) { receive(player_state({ p_id, "Newbie" }, flatsync::GameRoomPlayerState_PlayerLeave)); },
				true },
		{ "the newcomer is kicked",
				[&](int64_t p_id) { receive(player_state({ p_id, "Newbie" }, flatsync::GameRoomPlayerState_Kick)); }, true },
		{ "a room of several just joined",
				[&](int64_t) {
					// The snapshot lists this player and Dan but not the newcomer, so the wait for
					// the newcomer has to be dropped along with the old room.
					receive(snapshot("ROOM2", 1, true, { { me, "Me", 1, true, 0, true }, { 4, "Dan", 1, false, 0, true } }, true));
				},
				true },
		{ "this player is kicked",
				[&](int64_t) { receive(player_state({ me, "Me" }, flatsync::GameRoomPlayerState_Kick)); }, true },
		{ "this player leaves", [&](int64_t) { screen_->on_request_leave_room(); }, true },
	};
	int64_t id = NEWCOMER;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Some endings change the room or its rows, so each pass makes the local row ready anew
		// and proves that the start is possible before the newcomer blocks it.
		players_list()->get_or_create_lobby_player(me)->set_is_ready(true);
		screen_->enable_start_button_if_applicable();
		ASSERT_FALSE(start_button()->is_disabled());
		// The id is raised before use: the five cases get the newcomers 21 to 25, and a wait left
		// by one case would show up in the next one's set.
		receive(about_to_join({ ++id, "Newbie" }, ICE_ID));
		ASSERT_EQ(screen_->get_joining_players(), std::unordered_set<int64_t>{ id });
		ASSERT_TRUE(start_button()->is_disabled());
		c.end(id);
		EXPECT_TRUE(screen_->get_joining_players().empty());
		EXPECT_EQ(start_button()->is_disabled(), !c.start_enabled);
	}
}

TEST_F(LobbyIceTest, GatheringReportsSendTheDescriptionOrAFailureAndStaleOnesNothing) {
	receive(about_to_join({ NEWCOMER, "Newbie" }, ICE_ID));
	// Gathered, but no description to give: a failure with an empty one.
	on_agent_thread([&] { ice_->on_candidate_gathering_complete(NEWCOMER, ICE_ID, true); });
	// The report came from another thread, so frames have to run until the request has gone out
	// and reached the service.
	auto first = wait_sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING);
	ASSERT_TRUE(first.has_value()) << log_.text();
	const auto &failed = qv_sync_test::body<flatsync::IceSdpRequest>(first->bytes);
	EXPECT_FALSE(failed.success());
	EXPECT_EQ(qv_sync_test::text(qv_sync_test::ref(failed.stream()).sdp()), "");
	EXPECT_EQ(qv_sync_test::ref(failed.stream()).player_id(), NEWCOMER);
	EXPECT_EQ(failed.ice_request_id(), ICE_ID);
	EXPECT_EQ(logged("error", "Failed to get ICE SDP string for player 20 as it's empty on ICE id 55"), 1u);

	// The password line holds a marker. The description has to reach the service unchanged, yet
	// the marker must not turn up in the log.
	const std::string sdp = "a=ice-ufrag:abcd\r\na=ice-pwd:do-not-log-me\r\na=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n";
	ice_->set_local_description(NEWCOMER, sdp);
	on_agent_thread([&] { ice_->on_candidate_gathering_complete(NEWCOMER, ICE_ID, true); });
	auto second = wait_sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING, 2);
	ASSERT_TRUE(second.has_value()) << log_.text();
	const auto &gathered = qv_sync_test::body<flatsync::IceSdpRequest>(second->bytes);
	EXPECT_TRUE(gathered.success());
	EXPECT_EQ(qv_sync_test::text(qv_sync_test::ref(gathered.stream()).sdp()), sdp);
	EXPECT_EQ(logged("info", "Successfully gathered ICE candidates for player 20: "), 1u);
	EXPECT_EQ(log_.text().find("do-not-log-me"), std::string::npos) << "the ICE password is a credential";

	// A report of an older negotiation and one that failed to gather.
	const size_t count = sent_count();
	// Id 54 does not match the 55 recorded for this player. The report says success and a
	// description exists, so the mismatch alone has to hold it back.
	on_agent_thread([&] { ice_->on_candidate_gathering_complete(NEWCOMER, ICE_ID - 1, true); });
	// The warning proves that the stale report was handled. Without this wait the sentinel could
	// go out ahead of it, and the check below would pass without having tested anything.
	ASSERT_TRUE(run_until([&] { return logged("warning", "Ignoring ICE candidate gathering complete for player 20 with success: true") == 1; }));
	EXPECT_EQ(logged("error", "ICE UID mismatch when gathering complete. Expected: 55. Actual: 54"), 1u);
	EXPECT_TRUE(nothing_more_sent_after(count));
	on_agent_thread([&] { ice_->on_candidate_gathering_complete(NEWCOMER, ICE_ID, false); });
	// The sentinel was a chat message, so this is still the third request of its type.
	auto third = wait_sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING, 3);
	ASSERT_TRUE(third.has_value());
	EXPECT_FALSE(qv_sync_test::body<flatsync::IceSdpRequest>(third->bytes).success());
	// Two: the first report, which had no description, and this one. The stale report is logged
	// with another text.
	EXPECT_EQ(logged("warning", "Failed to gather ICE candidates for player 20 on ICE id 55"), 2u);
}

TEST_F(LobbyIceTest, StateReportsSendTheConnectionStatusExceptWhileConnectingOrStale) {
	receive(about_to_join({ NEWCOMER, "Newbie" }, ICE_ID));
	// Read after the newcomer was announced and before any report, so whatever either of the two
	// reports sent would be counted as new.
	const size_t before = sent_count();
	on_agent_thread([&] { ice_->on_candidate_state_changed(NEWCOMER, ICE_ID, ICEConnectionState::CONNECTING); });
	on_agent_thread([&] { ice_->on_candidate_state_changed(NEWCOMER, ICE_ID + 1, ICEConnectionState::CONNECTED); });
	// The CONNECTING report was raised first, so once the warning for the second one is in the log
	// both have been handled.
	ASSERT_TRUE(run_until([&] { return logged("warning", "Ignoring ICE candidate state changed for player 20 with state: CONNECTED") == 1; }));
	EXPECT_EQ(logged("error", "ICE UID mismatch when ICE state changed. Expected: 55. Actual: 56"), 1u);
	EXPECT_TRUE(nothing_more_sent_after(before));

	for (const ICEConnectionState state : { ICEConnectionState::CONNECTED, ICEConnectionState::FAILED }) {
		SCOPED_TRACE(static_cast<int>(state));
		// Counted anew in each pass, so that the wait below is for the message of this state and
		// not for the one of the pass before.
		const size_t count = sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS).size();
		on_agent_thread([&] { ice_->on_candidate_state_changed(NEWCOMER, ICE_ID, state); });
		auto status = wait_sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS, count + 1);
		ASSERT_TRUE(status.has_value()) << log_.text();
		const auto &report = qv_sync_test::body<flatsync::IceConnectionStatusRequest>(status->bytes);
		EXPECT_EQ(report.player_id(), NEWCOMER);
		EXPECT_EQ(report.connected(), state == ICEConnectionState::CONNECTED);
		EXPECT_EQ(report.ice_request_id(), ICE_ID);
	}
	EXPECT_EQ(logged("info", "ICE connection state changed to CONNECTED for player 20 on ICE id 55"), 1u);
	EXPECT_EQ(logged("warning", "ICE connection state changed to FAILED for player 20 on ICE id 55"), 1u);
}

TEST_F(LobbyIceTest, OfThreeRemoteDescriptionsTheRefusedSecondIsReportedAndTheThirdNotTried) {
	// Streams that could be made need no answer at once; the descriptions go out later, when
	// gathering ends.
	EXPECT_TRUE(reply_to(create_streams({ 30, 31, 32 }, 77)).empty());
	EXPECT_GE(ice_->stops(), 1);
	ice_->refuse_description("bad");
	// The reply has room for one player, the one whose description was refused. Player 30 was
	// connected before that and is not mentioned.
	const Bytes reply = reply_to(connect_players({ { 30, "good" }, { 31, "bad" }, { 32, "never" } }, 77));
	const auto &report = qv_sync_test::body<flatsync::IceConnectionStatusRequest>(reply);
	EXPECT_EQ(report.player_id(), 31);
	EXPECT_FALSE(report.connected());
	EXPECT_EQ(report.ice_request_id(), 77);
	// The transport records attempts, refused ones included: 31 is in the list, and the absence of
	// 32 shows that the loop stopped there.
	EXPECT_EQ(ice_->connected(), (std::vector<std::pair<int64_t, std::string>>{ { 30, "good" }, { 31, "bad" } }));
	EXPECT_TRUE(ice_->has_stream(30));
	EXPECT_FALSE(ice_->has_stream(31));
	// Only the refused player's stream is taken down; the one to 32 stays although it was not
	// tried.
	EXPECT_TRUE(ice_->has_stream(32));
	EXPECT_EQ(logged("warning", "Failed to connect to player 31 using SDP 'bad'"), 1u);
}

TEST_F(LobbyIceTest, StreamsThatCannotBeMadeAreReportedAsFailedGatherings) {
	// The newcomer: the second member's stream fails, every stream goes.
	ice_->refuse_stream_to(31);
	// Read beforehand because the set-up may already have stopped streams; the check below is for
	// the two stops that this message adds.
	const int stops = ice_->stops();
	const Bytes newcomer = reply_to(create_streams({ 30, 31, 32 }, 78));
	const auto &request = qv_sync_test::body<flatsync::IceSdpRequest>(newcomer);
	EXPECT_FALSE(request.success());
	EXPECT_EQ(qv_sync_test::ref(request.stream()).player_id(), 31);
	EXPECT_EQ(qv_sync_test::text(qv_sync_test::ref(request.stream()).sdp()), "");
	EXPECT_EQ(request.ice_request_id(), 78);
	const std::vector<ICEOptions> created = ice_->created();
	// The refused attempt for 31 is recorded too, so two entries mean 30 and 31.
	ASSERT_EQ(created.size(), 2u) << "the third member gets no stream";
	EXPECT_EQ(created[1].player_id, 31);
	EXPECT_EQ(ice_->stops(), stops + 2);
	EXPECT_FALSE(ice_->has_stream(30));

	// A member: the newcomer's stream fails.
	ice_->refuse_stream_to(NEWCOMER);
	const Bytes member = reply_to(about_to_join({ NEWCOMER, "Newbie" }, ICE_ID));
	const auto &refused = qv_sync_test::body<flatsync::IceSdpRequest>(member);
	EXPECT_FALSE(refused.success());
	EXPECT_EQ(qv_sync_test::ref(refused.stream()).player_id(), NEWCOMER);
	EXPECT_EQ(refused.ice_request_id(), ICE_ID);
	// A newcomer without a stream must not be waited for, or the start button would stay disabled
	// for a negotiation that is already over.
	EXPECT_TRUE(screen_->get_joining_players().empty());
	EXPECT_EQ(ice_->disconnected().back(), NEWCOMER);
	// The lowest int64_t value stands for no recorded id. The 55 has to be gone, so that late
	// reports for this player no longer match.
	EXPECT_EQ(traversal_->get_ice_request_id(NEWCOMER), std::numeric_limits<int64_t>::min());
	EXPECT_EQ(logged("warning", "Failed to create NAT stream for player 20"), 1u);
}

// The transport's reports stop reaching the screen once it has left: late
// reports raised on an agent's thread after the screen was freed reach
// nobody (a freed screen's function would be a use after free).
TEST_F(LobbyIceTest, ALobbyThatLeftTakesItsReportFunctionsWithIt) {
	receive(about_to_join({ NEWCOMER, "Newbie" }, ICE_ID));
	// The id is kept in place of the pointer: ObjectDB can be asked about it after the screen was
	// freed, when the pointer may no longer be used.
	const uint64_t lobby = screen_->get_instance_id();
	screen_->on_request_exit();
	// The loading screen stays with its load unpolled: the home screen, which
	// clears every function when it enters, does not come to cover for the
	// lobby.
	Node *loading = tree()->get_current_scene();
	ASSERT_NE(Object::cast_to<LoadingScreen>(loading), nullptr);
	loading->set_physics_process(false);
	ASSERT_TRUE(run_until([&] { return ObjectDB::get_instance(lobby) == nullptr; }));
	ASSERT_TRUE(on_scene(LoadingScreen::LOADING_SCREEN_PATH));
	// A deferred call of the test's own, queued behind the reports on the
	// same first-in first-out queue: once it has run, so would have they.
	Node *marker = memnew(Node);
	root()->add_child(marker);
	const uint64_t marker_id = marker->get_instance_id();
	on_agent_thread([&] {
		ice_->on_candidate_gathering_complete(NEWCOMER, ICE_ID, true);
		ice_->on_candidate_state_changed(NEWCOMER, ICE_ID, ICEConnectionState::CONNECTED);
		// Queued from the same thread after both reports, so it cannot run before anything they
		// queued.
		marker->call_deferred("queue_free");
	});
	ASSERT_TRUE(run_until([&] { return ObjectDB::get_instance(marker_id) == nullptr; }));
	// Either report would have left a trace: the state change an info line and the gathering, for
	// which no description was set, a warning. Zero of both means that neither reached a lobby.
	EXPECT_EQ(logged("info", "ICE connection state changed"), 0u);
	EXPECT_EQ(logged("warning", "Failed to gather ICE candidates"), 0u);
}

// Opens the lobby with no service running and waits until it shows DISCONNECTED. The tests can
// then change the settings and hand over the welcome themselves.
class LobbyVoiceTest : public qv_test::LobbyScreenTest {
protected:
	void SetUp() override {
		qv_test::LobbyScreenTest::SetUp();
		if (IsSkipped() || HasFatalFailure()) {
			return;
		}
		open_lobby();
		ASSERT_TRUE(run_until([&] { return status_label()->get_text() == String("DISCONNECTED"); })) << log_.text();
	}

	// The welcome's reply, serialised.
	flatsync::SYNC_MESSAGE_TYPE welcome_reply() {
		const PackedByteArray array = qv_test::packed(welcome("20240213"));
		const auto message = sync_->get_sync_message(array);
		const LobbyScreen::Reply reply = screen_->process_sync_request(*message);
		if (reply == nullptr) {
			return flatsync::SYNC_MESSAGE_TYPE_NONE;
		}
		return qv_sync_test::root(serialised(*reply))->message_type();
	}
};

TEST_F(LobbyVoiceTest, WithVoiceChatOffNoDeviceStartsAndTheWelcomeStillReplies) {
	settings_->set_voice_chat_enabled(false);
	EXPECT_EQ(welcome_reply(), flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER);
	// The sound card does have devices here, so zero shows that the setting kept them closed.
	EXPECT_EQ(audio_->open_devices(), 0u);
	EXPECT_EQ(logged("info", "Voice chat is disabled"), 1u);
}

TEST_F(LobbyVoiceTest, AMissingPreferredDeviceFallsBackToTheDefault) {
	settings_->set_voice_chat_enabled(true);
	// No capture device matches index 5 and "Gone", so the default, Mic at index 0, has to step
	// in. The playback choice does exist and must be kept.
	settings_->set_preferred_capture_device(5, "Gone");
	settings_->set_preferred_playback_device(0, "Speaker");
	EXPECT_EQ(welcome_reply(), flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER);
	EXPECT_EQ(logged("warning", "Capture device 'Gone' at index 5 is not available. Using default device: 'Mic' at index 0"),
			1u)
			<< log_.text();
	EXPECT_EQ(logged("info", "Successfully started capture device: Mic at index 0"), 1u);
	EXPECT_EQ(logged("info", "Playback device 'Speaker' is available at index 0"), 1u);
	// One capture and one playback device.
	EXPECT_EQ(audio_->open_devices(), 2u);
}

class LobbyVoiceWithoutDevicesTest : public LobbyVoiceTest {
protected:
	// Empty options give a sound card with no devices.
	qv_test::FakeAudioBackend::Options sound_card() const override { return {}; }
};

TEST_F(LobbyVoiceWithoutDevicesTest, WithoutAnyDeviceThePreferredIndexIsTriedAndItsFailureLogged) {
	settings_->set_voice_chat_enabled(true);
	settings_->set_preferred_capture_device(2, "Old mic");
	// The failure of the devices must not hold up the sign-in: the welcome is still answered with
	// the authentication.
	EXPECT_EQ(welcome_reply(), flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER);
	EXPECT_EQ(logged("error", "Failed to start capture device: Old mic at index 2"), 1u) << log_.text();
	// With no device there is no default to fall back on, so the fallback's warning must not
	// appear.
	EXPECT_EQ(logged("warning", "is not available. Using default device"), 0u);
	EXPECT_EQ(audio_->open_devices(), 0u);
}

} // namespace
