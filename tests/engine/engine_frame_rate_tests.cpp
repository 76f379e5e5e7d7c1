#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/engine.hpp>

#include <chrono>

using namespace godot;

namespace {

// The rate is the count of the frames of the last whole second of real time:
// 1 until a second has passed, then the frames of that second.
TEST(EngineFrameRateTest, CountsTheFramesOfTheLastWholeSecond) {
	standin::EngineHost host;
	Engine *engine = Engine::get_singleton();
	EXPECT_EQ(engine->get_frames_per_second(), 1.0);
	host.run_frames(10);
	EXPECT_EQ(engine->get_frames_per_second(), 1.0) << "no second has passed";

	// Frames of one physics step of wall-clock time each: about 60 a second.
	const auto start = std::chrono::steady_clock::now();
	while (engine->get_frames_per_second() == 1.0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
		host.run_frames(1, true);
	}
	const double rate = engine->get_frames_per_second();
	EXPECT_GT(rate, 10.0);
	EXPECT_LE(rate, 71.0) << "the 10 quick frames and at most 61 paced ones";
	host.shutdown();
}

} // namespace
