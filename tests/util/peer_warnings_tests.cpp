#include "support/log_capture.hpp"

#include "util/peer_warnings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = PeerWarnings::Clock;
using std::chrono::milliseconds;

// What admit says for each step of a script, at times of the test's choosing.
struct Step {
	int64_t sender;
	const char *kind;
	int at_ms;
	bool logged;
	uint64_t suppressed; // when logged
};

TEST(PeerWarningsTest, TheFirstIsLoggedThenACountAboutOnceASecondPerSenderAndKind) {
	PeerWarnings table;
	const Clock::time_point start = Clock::now();
	const Step steps[] = {
		{ 2, "bad", 0, true, 0 },
		{ 2, "bad", 10, false, 0 },
		{ 2, "bad", 999, false, 0 },
		{ 3, "bad", 500, true, 0 }, // another sender
		{ 2, "worse", 500, true, 0 }, // another kind
		{ 2, "bad", 1000, true, 2 }, // the second is over: the two left out
		{ 2, "bad", 1500, false, 0 },
		{ 2, "bad", 2000, true, 1 },
		{ 2, "bad", 9000, true, 0 }, // after a quiet spell, nothing to report
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(testing::Message() << step.sender << " " << step.kind << " at " << step.at_ms << " ms");
		uint64_t suppressed = 99;
		EXPECT_EQ(table.admit(step.sender, step.kind, suppressed, start + milliseconds(step.at_ms)), step.logged);
		if (step.logged) {
			EXPECT_EQ(suppressed, step.suppressed);
		}
	}
	EXPECT_EQ(table.pending(), 0u);
}

// A flood of senders fills the table only so far: beyond it the newcomers
// share one key and are counted there.
TEST(PeerWarningsTest, ManySendersShareOneKeyBeyondTheTable) {
	PeerWarnings table;
	const Clock::time_point now = Clock::now();
	uint64_t suppressed = 0;
	size_t logged = 0;
	for (int64_t sender = 0; sender < static_cast<int64_t>(PeerWarnings::MAX_KEYS) + 100; ++sender) {
		logged += table.admit(sender, "flood", suppressed, now) ? 1 : 0;
	}
	EXPECT_EQ(logged, PeerWarnings::MAX_KEYS + 1);
	EXPECT_EQ(table.pending(), 99u);
	// Keys whose second is over and that have nothing to report make room.
	EXPECT_TRUE(table.admit(-1, "flood", suppressed, now + milliseconds(1500)));
	EXPECT_EQ(suppressed, 0u);
}

// The macro logs with the caller's source line and, after a quiet second,
// says how many were left out; a flood from threads logs a handful of lines.
TEST(PeerWarningsTest, AFloodFromSeveralThreadsLogsAFewLines) {
	qv_test::LogCapture log;
	PeerWarnings table;
	std::vector<std::thread> senders;
	for (int thread = 0; thread < 4; ++thread) {
		senders.emplace_back([&table] {
			for (int i = 0; i < 5000; ++i) {
				QV_PEER_WARN(table, 7, "garbage", "Dropped garbage number {} from player {}", i, 7);
			}
		});
	}
	for (std::thread &sender : senders) {
		sender.join();
	}
	EXPECT_GE(log.count("from player 7"), 1u);
	EXPECT_LE(log.count("from player 7"), 3u) << log.text();
	EXPECT_TRUE(log.contains("peer_warnings_tests.cpp:")) << log.text();
	const uint64_t left_out = table.pending();
	EXPECT_GT(left_out, 0u);
	std::this_thread::sleep_for(PeerWarnings::INTERVAL);
	QV_PEER_WARN(table, 7, "garbage", "Dropped garbage number {} from player {}", -1, 7);
	EXPECT_TRUE(log.contains("Dropped garbage number -1 from player 7 (" + std::to_string(left_out) +
			" more like it since the last)"))
			<< log.text();
}

} // namespace
