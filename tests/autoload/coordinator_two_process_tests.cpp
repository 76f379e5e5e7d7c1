// Two players' games in two processes, meeting over ICE through a coturn relay
// on loopback: in-game events from one reach the other's node, and the loss
// of a player is announced once.
#include "support/peer_pair.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(CoordinatorTwoProcessTest, EventsCrossBetweenGamesAndALostPlayerIsAnnouncedOnce) {
	constexpr int64_t A = 101;
	constexpr int64_t B = 202;
	qv_test::PeerPair pair("qv-sync2");
	std::string error;
	ASSERT_TRUE(pair.connect(QV_COORDINATOR_PEER_PROCESS, { A, "sender" }, { B, "receiver" }, 77, "CONNECTED", error)) << error;
	qv_test::LineProcess &a = pair.a();
	qv_test::LineProcess &b = pair.b();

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

	// The transport gives a silent peer up when its keepalive goes
	// unanswered: within about 50 s of the link becoming ready.
	a.kill();
	const auto disconnected = b.read_line("DISCONNECTED ", 90s);
	ASSERT_TRUE(disconnected.has_value());
	EXPECT_EQ(*disconnected, "DISCONNECTED " + std::to_string(A));
	EXPECT_FALSE(b.read_line("DISCONNECTED ", 2s).has_value()) << "announced once";
	ASSERT_TRUE(b.write_line("QUIT"));
	EXPECT_EQ(b.wait(20s), 0);
}

} // namespace
