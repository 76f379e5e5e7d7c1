// The lobby's ICE negotiation over the real transport: a coturn relay on
// 127.0.0.1 port 3478 of the test's own network namespace, named to the game
// by a developer property file in the test's own mount namespace; the
// stand-in Sync service leads the negotiation between the lobby screen and a
// newcomer of the test's own (its Sync client and its traversal manager).

#include "ice_test_peer.hpp"
#include "developer_property_file.hpp"
#include "lobby_screen_fixture.hpp"

#include "multiplayer/juice/juice_manager.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/lobby_screen.hpp"
#include "support/turn_server.hpp"

#include <godot_cpp/classes/label.hpp>

using namespace godot;

namespace {

class LobbyRelayTest : public qv_test::LobbyScreenTest {
protected:
	qv_test::TempDir relay_dir_{ "qv-lobby-relay" };
	std::unique_ptr<qv_test::TurnServer> relay_;
	qv_test::DeveloperPropertyFile property_file_;
	std::string setup_error_;

	// Inside the namespaces, before the game reads its configuration.
	void before_autoloads() override {
		relay_ = std::make_unique<qv_test::TurnServer>(relay_dir_.path());
		if (!relay_->start_on(LobbyScreen::TURN_PORT, &setup_error_)) {
			return;
		}
		const std::string content = "game\n{\n  ice\n  {\n    stun_host 127.0.0.1\n    turn_host 127.0.0.1\n"
									"    turn_username " +
				relay_->username() + "\n    turn_password \"" + relay_->password() + "\"\n  }\n}\n";
		std::string reason;
		if (!property_file_.install(content, reason)) {
			setup_error_ = reason;
		}
	}

	// Relayed candidates only: the stream can connect only through the relay
	// the configuration names.
	NetworkTraversalManager::ICEManagerFactory make_transport() override {
		return [](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
					   const ICEMessageCallback &p_message) -> std::unique_ptr<ICEManager> {
			return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, qv_test::loopback_settings(true));
		};
	}

	void TearDown() override {
		qv_test::LobbyScreenTest::TearDown();
		relay_.reset();
	}

	std::optional<qv_sync_test::Bytes> take(qv_sync_test::TestClient &p_client, flatsync::SYNC_MESSAGE_TYPE p_type) {
		std::optional<qv_sync_test::Bytes> message;
		run_until([&] {
			message = p_client.probe->take(p_type, std::chrono::milliseconds(0));
			return message.has_value();
		});
		return message;
	}
};

TEST_F(LobbyRelayTest, TheLobbyAndANewcomerConnectThroughTheConfiguredRelayAndTheRoomAnnouncesTheJoin) {
	ASSERT_TRUE(setup_error_.empty()) << setup_error_;
	ASSERT_TRUE(open_online_lobby()) << log_.text();
	const int64_t lobby_id = local_id();

	qv_sync_test::TestClient guest("localhost", 443);
	guest.client->start();
	ASSERT_TRUE(take(guest, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE).has_value());
	guest.send(qv_sync_test::authenticate("Guest"));
	const auto authenticated = take(guest, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER);
	ASSERT_TRUE(authenticated.has_value());
	const int64_t guest_id = qv_sync_test::body<flatsync::AuthenticatePlayerResponse>(*authenticated).player_id();
	guest.send(qv_sync_test::join_room(room_connector()->get_game_room_key()));
	const auto streams = take(guest, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS);
	ASSERT_TRUE(streams.has_value());
	const int64_t ice_request_id = qv_sync_test::body<flatsync::CreateICEStreamsResponse>(*streams).ice_request_id();

	// The newcomer's side, through the same relay.
	qv_test::IceTestPeer newcomer(guest_id, qv_test::loopback_settings(true));
	ASSERT_TRUE(newcomer.manager->create_stream(qv_test::relay_options(*relay_, guest_id, lobby_id, ice_request_id)));
	const std::string newcomer_sdp = newcomer.wait_sdp(lobby_id);
	ASSERT_FALSE(newcomer_sdp.empty());
	guest.send(qv_sync_test::sdp(true, lobby_id, newcomer_sdp, ice_request_id));

	// The lobby's description reaches the newcomer through the service.
	const auto relayed = take(guest, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS);
	ASSERT_TRUE(relayed.has_value()) << log_.text();
	const auto &lobby_stream =
			qv_sync_test::at(qv_sync_test::body<flatsync::IceConnectPlayersResponse>(*relayed).streams(), 0);
	EXPECT_EQ(lobby_stream.player_id(), lobby_id);
	const std::string lobby_sdp = qv_sync_test::text(lobby_stream.sdp());
	EXPECT_NE(lobby_sdp.find("typ relay"), std::string::npos) << lobby_sdp;
	ASSERT_TRUE(newcomer.manager->connect_ice_player(lobby_id, lobby_sdp.c_str()));

	// Both sides connected: the lobby reports it, the newcomer too.
	ASSERT_TRUE(run_until(
			[&] {
				for (const auto &message : sent(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS)) {
					if (qv_sync_test::body<flatsync::IceConnectionStatusRequest>(message.bytes).connected()) {
						return true;
					}
				}
				return false;
			},
			std::chrono::seconds(20)))
			<< log_.text();
	ASSERT_TRUE(newcomer.events.wait_state(lobby_id, ICEConnectionState::CONNECTED));
	guest.send(qv_sync_test::connection_status(lobby_id, true, ice_request_id));

	ASSERT_TRUE(run_until([&] {
		return players_list()->has_lobby_player(guest_id) && screen_->get_joining_players().empty();
	})) << log_.text();
	EXPECT_GE(relay_->allocation_count(), 2u) << "both sides allocated on the configured relay";
	EXPECT_EQ(log_.text().find(relay_->password()), std::string::npos) << "the relay's password is never logged";
	EXPECT_EQ(logged("error", "ICE UID mismatch"), 0u);
}

} // namespace
