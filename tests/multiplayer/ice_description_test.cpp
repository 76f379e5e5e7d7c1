// The descriptions two players exchange, in the shape libjuice agents speak,
// between two transports through a real coturn relay on loopback.
#include "ice_test_peer.hpp"

#include "multiplayer/juice/sdp_text.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace qv_test;

namespace {

constexpr int64_t A = 11;
constexpr int64_t B = 22;

// What a libjuice agent reads: credential and candidate lines of its grammar,
// the end of candidates, CRLF line ends, within its buffer.
void expect_libjuice_readable(const std::string &p_sdp) {
	EXPECT_LE(p_sdp.size(), sdp_text::MAX_DESCRIPTION_LENGTH);
	const std::regex line_shape("a=ice-ufrag:[A-Za-z0-9+/]{4,256}|a=ice-pwd:[A-Za-z0-9+/]{22,256}|"
								"a=candidate:[A-Za-z0-9+/]{1,32} 1 UDP [0-9]{1,10} [0-9.]+ [0-9]{1,5} "
								"typ (host|srflx|prflx|relay)( raddr [0-9.]+ rport [0-9]{1,5})?|"
								"a=end-of-candidates");
	size_t candidates = 0;
	size_t begin = 0;
	while (begin < p_sdp.size()) {
		const size_t end = p_sdp.find("\r\n", begin);
		ASSERT_NE(end, std::string::npos) << "a line without CRLF in " << p_sdp;
		const std::string line = p_sdp.substr(begin, end - begin);
		EXPECT_TRUE(std::regex_match(line, line_shape)) << line;
		candidates += line.starts_with("a=candidate:") ? 1 : 0;
		begin = end + 2;
	}
	EXPECT_GE(candidates, 1u) << p_sdp;
	EXPECT_TRUE(p_sdp.ends_with("a=end-of-candidates\r\n")) << p_sdp;
}

class IceDescriptionTest : public ::testing::Test {
protected:
	TempDir folder_{ "qv-ice-sdp" };
	TurnServer turn_{ folder_.path() };
	LogCapture log_;

	void SetUp() override {
		std::string error;
		ASSERT_TRUE(turn_.start(&error)) << error;
	}

	ICEOptions options(int64_t p_local, int64_t p_remote, int64_t p_stream) const {
		return relay_options(turn_, p_local, p_remote, p_stream);
	}
};

// Each side's description reaches the other rewritten into the shape of a
// libjuice fixture, with and without "a=end-of-candidates": one side reads
// what a libjuice agent writes, and what this side writes is checked against
// what a libjuice agent reads.
TEST_F(IceDescriptionTest, DescriptionsInLibjuicesShapeConnectBothWays) {
	for (const char *fixture : { "libjuice.sdp", "libjuice_without_end_of_candidates.sdp" }) {
		SCOPED_TRACE(fixture);
		const std::string shape = description_fixture(fixture);
		IceTestPeer a(A);
		IceTestPeer b(B);
		ASSERT_TRUE(a.manager->create_stream(options(A, B, 700)));
		ASSERT_TRUE(b.manager->create_stream(options(B, A, 701)));
		const std::string sdp_a = a.wait_sdp(B);
		const std::string sdp_b = b.wait_sdp(A);
		expect_libjuice_readable(sdp_a);
		expect_libjuice_readable(sdp_b);
		EXPECT_NE(sdp_a.find("typ relay"), std::string::npos) << sdp_a;

		const std::string to_a = in_shape_of(shape, sdp_b);
		const std::string to_b = in_shape_of(shape, sdp_a);
		EXPECT_NE(to_a.find("a=ice-options:ice2\r\n"), std::string::npos) << to_a;
		EXPECT_EQ(to_a.find("a=end-of-candidates") != std::string::npos,
				shape.find("a=end-of-candidates") != std::string::npos)
				<< to_a;
		ASSERT_TRUE(a.manager->connect_ice_player(B, to_a.c_str()));
		ASSERT_TRUE(b.manager->connect_ice_player(A, to_b.c_str()));
		ASSERT_TRUE(a.events.wait_state(B, ICEConnectionState::CONNECTED));
		ASSERT_TRUE(b.events.wait_state(A, ICEConnectionState::CONNECTED));

		std::string ping = "ping";
		std::string pong = "pong";
		ASSERT_TRUE(a.manager->broadcast(ping));
		ASSERT_TRUE(b.manager->broadcast(pong));
		ASSERT_TRUE(b.events.wait_messages(1));
		ASSERT_TRUE(a.events.wait_messages(1));
		EXPECT_EQ(b.events.messages()[0].bytes, ping);
		EXPECT_EQ(a.events.messages()[0].bytes, pong);
	}
}

// Both agents claim the controlling role, as two libjuice agents that
// gathered before they had each other's description do, and the lobby left
// the local player id at its default: ICE's role-conflict repair settles the
// roles (without it the checks of two controlling agents fail).
TEST_F(IceDescriptionTest, AgentsThatBothClaimControlSettleTheConflictAndConnect) {
	ICEOptions a_to_b = options(A, B, 700);
	ICEOptions b_to_a = options(B, A, 701);
	a_to_b.local_player_id = ICEOptions{}.local_player_id;
	b_to_a.local_player_id = ICEOptions{}.local_player_id;
	IceTestPeer a(A);
	IceTestPeer b(B);
	ASSERT_TRUE(connect_peers(a, b, a_to_b, b_to_a));
	std::string ping = "ping";
	std::string pong = "pong";
	ASSERT_TRUE(a.manager->broadcast(ping));
	ASSERT_TRUE(b.manager->broadcast(pong));
	ASSERT_TRUE(b.events.wait_messages(1));
	ASSERT_TRUE(a.events.wait_messages(1));
	EXPECT_FALSE(a.events.has_state(B, ICEConnectionState::FAILED));
	EXPECT_FALSE(b.events.has_state(A, ICEConnectionState::FAILED));
}

// A bad description from the other player is refused with a log line that
// quotes a bounded, redacted text, and touches the stream in no way: the good
// description that follows still connects.
TEST_F(IceDescriptionTest, MalformedRemoteDescriptionIsRefusedAndTheStreamStillConnects) {
	IceTestPeer a(A);
	IceTestPeer b(B);
	ASSERT_TRUE(a.manager->create_stream(options(A, B, 700)));
	ASSERT_TRUE(b.manager->create_stream(options(B, A, 701)));
	const std::string sdp_a = a.wait_sdp(B);
	const std::string sdp_b = b.wait_sdp(A);
	const std::optional<sdp_text::Description> remote = sdp_text::parse_description(sdp_b).description;
	ASSERT_TRUE(remote.has_value());
	const std::string without_ufrag = std::regex_replace(sdp_b, std::regex("a=ice-ufrag:[^\r]*\r\n"), "");
	std::string huge = sdp_b;
	while (huge.size() < 100000) {
		huge += "a=candidate:1 1 UDP 2114977791 127.0.0.1 45183 typ host\r\n";
	}
	const struct {
		std::string text;
		const char *error;
	} cases[] = {
		{ "", "the description has no ICE user name fragment" },
		{ without_ufrag, "the description has no ICE user name fragment" },
		{ sdp_b + "a=candidate:1 1 UDP 2114977791 127.0.0.1 99999 typ host\r\n", "the candidate's port is malformed" },
		{ sdp_b + "a=candidate:\x7f\x01 garbage\r\n", "the candidate has too few fields" },
		{ sdp_b + "a=tool:" + std::string(2000, 'x') + "\r\n", "the line is longer than 1024 characters" },
		{ huge, "the description is longer than 4095 characters" },
	};
	for (const auto &c : cases) {
		log_.clear();
		EXPECT_FALSE(a.manager->connect_ice_player(B, c.text.c_str())) << c.error;
		const std::string text = log_.text();
		EXPECT_TRUE(log_.contains("Failed to set remote SDP for player 22 (using SDP '")) << text.substr(0, 300);
		EXPECT_TRUE(log_.contains(c.error)) << text.substr(0, 300);
		EXPECT_EQ(text.find(remote->password), std::string::npos);
		EXPECT_LT(text.size(), sdp_text::MAX_DESCRIPTION_LENGTH + 500);
	}
	log_.clear();
	EXPECT_FALSE(a.manager->connect_ice_player(B, nullptr));
	EXPECT_TRUE(log_.contains("Failed to set remote SDP for player 22"));

	ASSERT_TRUE(a.manager->connect_ice_player(B, sdp_b.c_str()));
	ASSERT_TRUE(b.manager->connect_ice_player(A, sdp_a.c_str()));
	ASSERT_TRUE(a.events.wait_state(B, ICEConnectionState::CONNECTED));
	ASSERT_TRUE(b.events.wait_state(A, ICEConnectionState::CONNECTED));
}

} // namespace
