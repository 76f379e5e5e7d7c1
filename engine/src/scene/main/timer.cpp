/*
 * Counts a wait down on the internal process or internal physics notifications and emits "timeout"
 * when it runs out. processing_ records that the timer is running and paused_ holds it still;
 * set_timer_processing turns both into the one node flag that process_callback_ selects. Starting
 * needs the node inside the tree, so autostart waits for the ready notification.
 */
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

namespace godot {

void Timer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("start", "time_sec"), &Timer::start);
	ClassDB::bind_method(D_METHOD("stop"), &Timer::stop);
	ClassDB::bind_method(D_METHOD("set_wait_time", "time_sec"), &Timer::set_wait_time);
	ClassDB::bind_method(D_METHOD("get_wait_time"), &Timer::get_wait_time);
	ClassDB::bind_method(D_METHOD("set_one_shot", "enable"), &Timer::set_one_shot);
	ClassDB::bind_method(D_METHOD("is_one_shot"), &Timer::is_one_shot);
	ClassDB::bind_method(D_METHOD("set_autostart", "enable"), &Timer::set_autostart);
	ClassDB::bind_method(D_METHOD("has_autostart"), &Timer::has_autostart);
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "wait_time"), "set_wait_time", "get_wait_time");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "one_shot"), "set_one_shot", "is_one_shot");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "autostart"), "set_autostart", "has_autostart");
	ADD_SIGNAL(MethodInfo("timeout"));
}

Timer::~Timer() = default;

void Timer::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_READY:
			if (autostart_) {
				start();
				// Cleared once used, so a second ready notification does not start the timer
				// again.
				autostart_ = false;
			}
			break;
		case NOTIFICATION_INTERNAL_PROCESS:
			if (process_callback_ == TIMER_PROCESS_IDLE) {
				tick(get_process_delta_time());
			}
			break;
		case NOTIFICATION_INTERNAL_PHYSICS_PROCESS:
			if (process_callback_ == TIMER_PROCESS_PHYSICS) {
				tick(get_physics_process_delta_time());
			}
			break;
		default:
			break;
	}
}

void Timer::tick(double p_delta) {
	if (!processing_ || paused_) {
		return;
	}
	time_left_ -= p_delta;
	if (time_left_ < 0) {
		// At most one timeout per frame, however short the wait.
		if (!one_shot_) {
			// Adding the wait keeps the overshoot, so a repeating timer does not drift: a wait of
			// 1.0 with 0.1 left and a delta of 0.25 goes to -0.15, then 0.85.
			time_left_ += wait_time_;
		} else {
			// Stopping comes before the signal, so a handler that calls start() keeps its new
			// countdown.
			stop();
		}
		emit_signal("timeout");
	}
}

void Timer::set_wait_time(double p_time) {
	if (p_time <= 0) {
		standin::log_engine_error("Time should be greater than zero.");
		return;
	}
	// A countdown under way keeps its time_left_; the new wait counts from the next reload or
	// start.
	wait_time_ = p_time;
}

void Timer::set_paused(bool p_paused) {
	if (paused_ == p_paused) {
		return;
	}
	paused_ = p_paused;
	set_timer_processing(processing_);
}

void Timer::set_timer_process_callback(TimerProcessCallback p_callback) {
	if (process_callback_ == p_callback) {
		return;
	}
	const bool was_processing = processing_;
	// Switched off while process_callback_ still names the old flag, which would otherwise stay
	// on.
	set_timer_processing(false);
	process_callback_ = p_callback;
	set_timer_processing(was_processing);
}

void Timer::set_timer_processing(bool p_process) {
	if (process_callback_ == TIMER_PROCESS_PHYSICS) {
		set_physics_process_internal(p_process && !paused_);
	} else {
		set_process_internal(p_process && !paused_);
	}
	processing_ = p_process;
}

void Timer::start(double p_time_sec) {
	if (!is_inside_tree()) {
		standin::log_engine_error("Unable to start the timer because it's not inside the scene tree. Either add it or "
								  "set autostart to true.");
		return;
	}
	// A time of zero or less keeps the stored wait; a positive one replaces it for later rounds
	// too.
	if (p_time_sec > 0) {
		set_wait_time(p_time_sec);
	}
	time_left_ = wait_time_;
	set_timer_processing(true);
}

void Timer::stop() {
	time_left_ = -1;
	set_timer_processing(false);
	autostart_ = false;
}

} // namespace godot
