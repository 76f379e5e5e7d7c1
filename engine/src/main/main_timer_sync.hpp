#pragma once

namespace standin::internal {

// What one frame advances: its physics ticks and the delta of its process
// step.
struct FrameAdvance {
	int physics_steps = 0;
	double process_step = 0.0;
};

// The main loop's clock. A frame's time joins what earlier frames left over,
// and a physics tick runs for each whole physics step in it, so the physics
// rate holds whatever the frame rate. At most p_max_steps ticks run in one
// frame: the time beyond them is dropped, and the frame's process delta
// shrinks by it, so that a long stall does not snowball.
class MainTimerSync {
	double time_accum_ = 0.0;

public:
	FrameAdvance advance(double p_frame_time, int p_ticks_per_second, int p_max_steps);
	// The part of a physics step that has passed since the last tick.
	double leftover() const { return time_accum_; }
};

} // namespace standin::internal
