// The transport against a second process over loopback, through a real coturn
// relay: the way two players' games meet.
#include "ice_test_peer.hpp"

#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace qv_test;

namespace {

TEST(IceTwoProcessTest, PlayersInTwoProcessesConnectExchangeDatagramsAndNoticeALostPeer) {
	TempDir folder("qv-ice2");
	TurnServer turn(folder.path());
	std::string error;
	ASSERT_TRUE(turn.start(&error)) << error;

	constexpr int64_t LOCAL = 11;
	constexpr int64_t REMOTE = 22;
	constexpr int64_t STREAM = 900;
	LineProcess other({ QV_ICE_PEER_PROCESS, std::to_string(turn.port()), turn.username(), turn.password(),
			std::to_string(REMOTE), std::to_string(LOCAL), std::to_string(STREAM) });
	ASSERT_TRUE(other.started());

	IceTestPeer local(LOCAL);
	ASSERT_TRUE(local.manager->create_stream(relay_options(turn, LOCAL, REMOTE, STREAM)));
	const std::string local_sdp = local.wait_sdp(REMOTE);
	ASSERT_FALSE(local_sdp.empty());
	const std::optional<std::string> remote_line = other.read_line("SDP ", std::chrono::seconds(15));
	ASSERT_TRUE(remote_line.has_value());
	const std::string remote_sdp = unescape_line_ends(remote_line->substr(4));
	ASSERT_TRUE(local.manager->connect_ice_player(REMOTE, remote_sdp.c_str()));
	ASSERT_TRUE(other.write_line("SDP " + escape_line_ends(local_sdp)));

	ASSERT_TRUE(local.events.wait_state(REMOTE, ICEConnectionState::CONNECTED));
	EXPECT_TRUE(other.read_line("STATE 11 900 CONNECTED", std::chrono::seconds(15)).has_value());

	std::string hello = "hello from 11";
	ASSERT_TRUE(local.manager->broadcast(hello));
	EXPECT_EQ(other.read_line("MESSAGE ", std::chrono::seconds(10)).value_or(""), "MESSAGE 11 900 hello from 11");
	ASSERT_TRUE(local.events.wait_messages(1));
	const MessageEvent echo = local.events.messages()[0];
	EXPECT_EQ(echo.bytes, "echo:hello from 11");
	EXPECT_EQ(echo.player_id, REMOTE);
	EXPECT_EQ(echo.stream_id, STREAM);

	// The other game dies without a word: the keepalive requests go
	// unanswered and libnice gives the connection up, about 50 s after it
	// became ready (libnice has no setting for that time).
	other.kill();
	EXPECT_TRUE(local.events.wait_state(REMOTE, ICEConnectionState::FAILED, std::chrono::seconds(90)));
}

} // namespace
