// The main loop, as the engine runs it: each frame advances the clock by
// the frame's time, runs the physics ticks that time makes, then one process
// step whose delta is the frame's own time.

#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/scene_tree.hpp>

#include <standin/engine_host.hpp>

#include "main/main_timer_sync.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"

#include <cmath>
#include <thread>

namespace standin {

bool EngineHost::set_frame_pacing(const FramePacing &p_pacing, std::string *r_error) {
	const auto fail = [r_error](const std::string &p_reason) {
		if (r_error != nullptr) {
			*r_error = p_reason;
		}
		return false;
	};
	if (p_pacing.frames_per_second != 0 && (p_pacing.frames_per_second < FramePacing::MIN_FRAMES_PER_SECOND ||
												   p_pacing.frames_per_second > FramePacing::MAX_FRAMES_PER_SECOND)) {
		return fail("the frame rate is a whole number of frames per second from " +
				std::to_string(FramePacing::MIN_FRAMES_PER_SECOND) + " to " + std::to_string(FramePacing::MAX_FRAMES_PER_SECOND));
	}
	if (!(p_pacing.jitter >= 0.0 && p_pacing.jitter <= FramePacing::MAX_JITTER)) {
		return fail("the frame time jitter is a fraction of the frame time from 0 to 0.9");
	}
	pacing_ = p_pacing;
	jitter_random_.seed(p_pacing.seed);
	return true;
}

double EngineHost::paced_frame_time() {
	const double nominal = pacing_.frames_per_second > 0 ? 1.0 / pacing_.frames_per_second
														 : (tree_ != nullptr ? tree_->get_physics_step() : 1.0 / 60.0);
	if (pacing_.jitter <= 0.0) {
		return nominal;
	}
	std::uniform_real_distribution<double> spread(-pacing_.jitter, pacing_.jitter);
	return nominal * (1.0 + spread(jitter_random_));
}

// Main::iteration (main/main.cpp): the physics ticks, each with the physics
// server's sync and query flush before the tree's physics step and the
// server's step after it, deferred calls flushed after each; then the
// tree's process step and a last flush.
bool EngineHost::iteration(double p_frame_time) {
	const double physics_step = tree_->get_physics_step();
	const int ticks_per_second = static_cast<int>(std::lround(1.0 / physics_step));
	const internal::FrameAdvance advance = timer_->advance(p_frame_time, ticks_per_second, max_physics_steps_);
	game_time_ += advance.process_step;
	bool exit = false;
	for (int tick = 0; tick < advance.physics_steps; ++tick) {
		++tree_->physics_frames_;
		tree_->in_physics_ = true;
		// What the last step found reaches the game now, before the tree's
		// physics step.
		tree_->physics_world_->flush_queries();
		if (tree_->physics_process(physics_step)) {
			tree_->in_physics_ = false;
			exit = true;
			break;
		}
		flush_deferred_calls();
		tree_->physics_world_->step(physics_step);
		flush_deferred_calls();
		tree_->in_physics_ = false;
	}
	// A quit asked in a physics tick still lets the frame's process step run.
	if (tree_->process(advance.process_step)) {
		exit = true;
	}
	flush_deferred_calls();
	return exit;
}

void EngineHost::flush_physics_queries() {
	if (tree_ != nullptr) {
		tree_->physics_world_->flush_queries();
	}
}

bool EngineHost::run_frame(double p_frame_time) {
	if (tree_ == nullptr) {
		return true;
	}
	last_paced_frame_.reset();
	// Input that arrived since the last frame is handled first.
	godot::Input::get_singleton()->flush_buffered_events();
	return iteration(p_frame_time);
}

int EngineHost::run_frames(int p_count, bool p_realtime) {
	if (tree_ == nullptr) {
		return 0;
	}
	int frames = 0;
	while (frames < p_count) {
		++frames;
		double frame_time = paced_frame_time();
		if (p_realtime) {
			using Clock = std::chrono::steady_clock;
			if (last_paced_frame_.has_value()) {
				std::this_thread::sleep_until(*last_paced_frame_ +
						std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame_time)));
			}
			const Clock::time_point now = Clock::now();
			if (last_paced_frame_.has_value()) {
				frame_time = std::chrono::duration<double>(now - *last_paced_frame_).count();
			}
			last_paced_frame_ = now;
		} else {
			last_paced_frame_.reset();
		}
		if (frame_observer_ != nullptr) {
			frame_observer_->before_frame();
		}
		// Input that arrived since the last frame is handled first.
		godot::Input::get_singleton()->flush_buffered_events();
		const bool quit = iteration(frame_time);
		if (frame_observer_ != nullptr) {
			frame_observer_->after_frame();
		}
		if (quit) {
			break;
		}
	}
	return frames;
}

} // namespace standin
