// Voice between two players' games in two processes, over ICE through a
// coturn relay on loopback and the sync coordinators: a tone on the
// speaker's microphone comes out of the listener's loudspeaker, scaled by the
// listener's volume for that player, and stops when the speaker mutes.
#include "support/peer_pair.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace {

struct Level {
	double rms = 0;
	double hz = 0;
	double voiced = 0;
	double rate = 0;
};

// Records on the listener for the given time after skipping a stretch.
Level measure(qv_test::LineProcess &p_listener, int p_skip_ms, int p_ms) {
	Level level;
	EXPECT_TRUE(p_listener.write_line("MEASURE " + std::to_string(p_skip_ms) + " " + std::to_string(p_ms)));
	const auto line = p_listener.read_line("LEVEL ", 10s);
	EXPECT_TRUE(line.has_value());
	if (line.has_value()) {
		EXPECT_EQ(std::sscanf(line->c_str(), "LEVEL %lf %lf %lf %lf", &level.rms, &level.hz, &level.voiced, &level.rate), 4)
				<< *line;
	}
	return level;
}

TEST(VoiceTwoProcessTest, ATonePassesScaledByVolumeAndStopsWhenMuted) {
	qv_test::PeerPair pair("qv-voice2");
	std::string error;
	ASSERT_TRUE(pair.connect(QV_VOICE_PEER_PROCESS, { 101, "speaker" }, { 202, "listener" }, 55, "CONNECTED", error)) << error;
	qv_test::LineProcess &a = pair.a();
	qv_test::LineProcess &b = pair.b();

	// The speaker's tone is 440 Hz with a peak of 8000: a level of about 5657.
	// Every 20 ms period has sound when 50 packets a second arrive.
	const Level full = measure(b, 200, 1000);
	EXPECT_NEAR(full.hz, 440, 5);
	EXPECT_GT(full.rms, 4000);
	EXPECT_GT(full.voiced, 0.9);
	EXPECT_NEAR(full.rate, 50, 5);

	// Half the volume: the queued audio of the full volume is mixed with the
	// new gain as well, so the window starts after the queue's bound.
	ASSERT_TRUE(b.write_line("VOLUME 0.5"));
	const Level half = measure(b, 400, 1000);
	EXPECT_NEAR(half.hz, 440, 5);
	EXPECT_NEAR(half.rms / full.rms, 0.5, 0.08);

	// Muted: once the sentinel behind the last voice message has arrived and
	// the queue's bound (300 ms) has played out, nothing more is heard.
	ASSERT_TRUE(a.write_line("MUTE"));
	ASSERT_TRUE(a.read_line("MUTED", 5s).has_value());
	ASSERT_TRUE(b.read_line("SENTINEL", 10s).has_value());
	const Level muted = measure(b, 400, 1000);
	EXPECT_LT(muted.rms, 50);
	EXPECT_EQ(muted.voiced, 0);
	EXPECT_EQ(muted.rate, 0) << "no voice message after the sentinel";

	ASSERT_TRUE(a.write_line("QUIT"));
	ASSERT_TRUE(b.write_line("QUIT"));
	EXPECT_EQ(a.wait(20s), 0);
	EXPECT_EQ(b.wait(20s), 0);
}

} // namespace
