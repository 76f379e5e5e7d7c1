// Two players' games in two processes, meeting over ICE through a coturn relay
// on loopback: in-game events from one reach the other's node, and the loss
// of a player is announced once.
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(CoordinatorTwoProcessTest, EventsCrossBetweenGamesAndALostPlayerIsAnnouncedOnce) {
	qv_test::TempDir folder("qv-sync2");
	qv_test::TurnServer turn(folder.path());
	std::string error;
	ASSERT_TRUE(turn.start(&error)) << error;

	constexpr int64_t A = 101;
	constexpr int64_t B = 202;
	constexpr int64_t STREAM = 77;
	const auto peer = [&](int64_t p_local, int64_t p_remote, const char *p_role) {
		return std::vector<std::string>{ QV_COORDINATOR_PEER_PROCESS, std::to_string(turn.port()), turn.username(),
			turn.password(), std::to_string(p_local), std::to_string(p_remote), std::to_string(STREAM), p_role };
	};
	qv_test::LineProcess a(peer(A, B, "sender"));
	qv_test::LineProcess b(peer(B, A, "receiver"));
	ASSERT_TRUE(a.started());
	ASSERT_TRUE(b.started());

	// The test passes the descriptions, as the Sync service would.
	const auto a_sdp = a.read_line("SDP ", 20s);
	const auto b_sdp = b.read_line("SDP ", 20s);
	ASSERT_TRUE(a_sdp.has_value());
	ASSERT_TRUE(b_sdp.has_value());
	ASSERT_TRUE(a.write_line(*b_sdp));
	ASSERT_TRUE(b.write_line(*a_sdp));
	ASSERT_TRUE(a.read_line("CONNECTED", 20s).has_value());
	ASSERT_TRUE(b.read_line("CONNECTED", 20s).has_value());

	int previous_x = -1;
	for (int i = 0; i < 5; ++i) {
		const auto applied = b.read_line("APPLIED ", 10s);
		ASSERT_TRUE(applied.has_value()) << "message " << i;
		int sender = 0;
		int x = 0;
		char checks[8] = {};
		ASSERT_EQ(std::sscanf(applied->c_str(), "APPLIED %d %d %7s", &sender, &x, checks), 3) << *applied;
		EXPECT_EQ(sender, A);
		EXPECT_STREQ(checks, "ok");
		EXPECT_GT(x, previous_x) << "in order, one per tick";
		previous_x = x;
	}

	a.kill();
	const auto disconnected = b.read_line("DISCONNECTED ", 30s);
	ASSERT_TRUE(disconnected.has_value());
	EXPECT_EQ(*disconnected, "DISCONNECTED " + std::to_string(A));
	EXPECT_FALSE(b.read_line("DISCONNECTED ", 2s).has_value()) << "announced once";
	ASSERT_TRUE(b.write_line("QUIT"));
	EXPECT_EQ(b.wait(20s), 0);
}

} // namespace
