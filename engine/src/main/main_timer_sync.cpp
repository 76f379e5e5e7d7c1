#include "main/main_timer_sync.hpp"

#include <algorithm>
#include <cmath>

namespace standin::internal {

namespace {

// Frame times that add up to a whole step but for rounding (sixty frames of
// 1/60 s) still make that step.
constexpr double STEP_ROUNDING = 1e-6;

} // namespace

FrameAdvance MainTimerSync::advance(double p_frame_time, int p_ticks_per_second, int p_max_steps) {
	FrameAdvance advance;
	const double frame_time = std::isfinite(p_frame_time) ? std::max(p_frame_time, 0.0) : 0.0;
	const int ticks_per_second = std::max(p_ticks_per_second, 1);
	const double physics_step = 1.0 / ticks_per_second;
	advance.process_step = frame_time;
	time_accum_ += frame_time;
	// Counted as a double: a stall of any length cannot overflow the count.
	const double whole_steps = std::floor(time_accum_ * ticks_per_second + STEP_ROUNDING);
	time_accum_ = std::max(0.0, time_accum_ - whole_steps * physics_step);
	const int max_steps = std::max(p_max_steps, 1);
	if (whole_steps > max_steps) {
		advance.process_step = std::max(0.0, frame_time - (whole_steps - max_steps) * physics_step);
		advance.physics_steps = max_steps;
	} else {
		advance.physics_steps = static_cast<int>(whole_steps);
	}
	return advance;
}

} // namespace standin::internal
