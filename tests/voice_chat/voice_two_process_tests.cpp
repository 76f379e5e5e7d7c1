// Voice between two players' games in two processes, over ICE through a
// coturn relay on loopback and the sync coordinators: a tone on the
// speaker's microphone comes out of the listener's loudspeaker, scaled by the
// listener's volume for that player, and stops when the speaker mutes.
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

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
	qv_test::TempDir folder("qv-voice2");
	qv_test::TurnServer turn(folder.path());
	std::string error;
	ASSERT_TRUE(turn.start(&error)) << error;

	constexpr int64_t A = 101;
	constexpr int64_t B = 202;
	constexpr int64_t STREAM = 55;
	const auto peer = [&](int64_t p_local, int64_t p_remote, const char *p_role) {
		return std::vector<std::string>{ QV_VOICE_PEER_PROCESS, std::to_string(turn.port()), turn.username(),
			turn.password(), std::to_string(p_local), std::to_string(p_remote), std::to_string(STREAM), p_role };
	};
	qv_test::LineProcess a(peer(A, B, "speaker"));
	qv_test::LineProcess b(peer(B, A, "listener"));
	ASSERT_TRUE(a.started());
	ASSERT_TRUE(b.started());

	const auto a_sdp = a.read_line("SDP ", 20s);
	const auto b_sdp = b.read_line("SDP ", 20s);
	ASSERT_TRUE(a_sdp.has_value());
	ASSERT_TRUE(b_sdp.has_value());
	ASSERT_TRUE(a.write_line(*b_sdp));
	ASSERT_TRUE(b.write_line(*a_sdp));
	ASSERT_TRUE(a.read_line("CONNECTED", 20s).has_value());
	ASSERT_TRUE(b.read_line("CONNECTED", 20s).has_value());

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
