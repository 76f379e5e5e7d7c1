/*
 * Plays one animation at a time from the libraries that AnimationMixer keeps. play() picks the
 * animation, settles the start position and turns processing on; each step then moves position_ by
 * the delta times speed_ and applies the loop mode. assigned_ remembers the name last played,
 * while current_ holds the animation itself until stop() drops it. pause() leaves both and the
 * position alone, so play() can carry on from there.
 */
#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include <algorithm>
#include <cmath>

namespace godot {

namespace {

// The engine's tolerance for positions at an animation's ends.
bool is_equal_approx(double p_a, double p_b) {
	if (p_a == p_b) {
		return true;
	}
	// Relative to the first value, but at least 0.00001: around 1000 the tolerance is 0.01, around
	// 0.5 it stays 0.00001.
	const double tolerance = std::max(0.00001 * std::abs(p_a), 0.00001);
	return std::abs(p_a - p_b) < tolerance;
}

// Where a position bounced between 0 and p_length lands.
double ping_pong(double p_value, double p_length) {
	if (p_length == 0) {
		return 0;
	}
	const double period = p_length * 2;
	// Shifted by one length so that the result folds at both ends. With length 1, a value of 1.25
	// gives t = 0.125 and |0.25 - 1| = 0.75; a value of -0.25 gives t = -0.625, whose fraction
	// 0.375 leads to |0.75 - 1| = 0.25.
	const double t = (p_value - p_length) / period;
	return std::abs((t - std::floor(t)) * period - p_length);
}

} // namespace

void AnimationPlayer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("play", "name", "custom_blend", "custom_speed", "from_end"), &AnimationPlayer::play);
	ClassDB::bind_method(D_METHOD("stop", "keep_state"), &AnimationPlayer::stop);
	ClassDB::bind_method(D_METHOD("pause"), &AnimationPlayer::pause);
	ClassDB::bind_method(D_METHOD("is_playing"), &AnimationPlayer::is_playing);
	ClassDB::bind_method(D_METHOD("get_current_animation"), &AnimationPlayer::get_current_animation);
	ClassDB::bind_method(D_METHOD("get_assigned_animation"), &AnimationPlayer::get_assigned_animation);
	ClassDB::bind_method(D_METHOD("get_current_animation_position"), &AnimationPlayer::get_current_animation_position);
	ClassDB::bind_method(D_METHOD("get_current_animation_length"), &AnimationPlayer::get_current_animation_length);
	ClassDB::bind_method(D_METHOD("set_autoplay", "name"), &AnimationPlayer::set_autoplay);
	ClassDB::bind_method(D_METHOD("get_autoplay"), &AnimationPlayer::get_autoplay);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "autoplay"), "set_autoplay", "get_autoplay");
	ADD_SIGNAL(MethodInfo("current_animation_changed", PropertyInfo(Variant::STRING, "name")));
}

AnimationPlayer::~AnimationPlayer() = default;

void AnimationPlayer::_notification(int p_what) {
	if (p_what == NOTIFICATION_READY && !Engine::get_singleton()->is_editor_hint() && !autoplay_.is_empty() &&
			has_animation(StringName(autoplay_))) {
		// Ticks are ignored while the mixer is inactive, so autoplay switches it on first.
		set_active(true);
		play(StringName(autoplay_));
	}
}

void AnimationPlayer::play(const StringName &p_name, double /*p_custom_blend*/, float p_custom_speed, bool p_from_end) {
	// An empty name means the last animation played, also after stop(), which keeps assigned_.
	const StringName name = p_name.is_empty() ? assigned_ : p_name;
	if (!has_animation(name)) {
		standin::log_engine_error("Animation not found: " + standin::utf8(name) + ".");
		return;
	}
	current_ = get_animation(name);
	// Stored before the early return below, so play() on the running animation changes its speed
	// without restarting it.
	speed_ = p_custom_speed;
	const double length = current_->get_length();
	// A different animation starts at one end. The same one jumps only if it rests at the end it
	// would run out of; otherwise it resumes where it was paused, or simply goes on if still
	// playing.
	if (assigned_ != name) {
		position_ = p_from_end ? length : 0.0;
		assigned_ = name;
		emit_signal("current_animation_changed", String(assigned_));
	} else if (p_from_end && is_equal_approx(position_, 0.0)) {
		position_ = length;
	} else if (!p_from_end && is_equal_approx(position_, length)) {
		// Played to its end before: from the start again.
		position_ = 0.0;
	} else if (playing_) {
		return;
	}
	// Makes the first step one of zero length, so the start position is processed before time
	// moves on.
	started_ = true;
	_standin_set_process(true);
	playing_ = true;
	emit_signal("animation_started", assigned_);
}

void AnimationPlayer::stop(bool /*p_keep_state*/) {
	position_ = 0.0;
	current_.unref();
	speed_ = 1.0;
	emit_signal("current_animation_changed", String());
	_standin_set_process(false);
	playing_ = false;
}

void AnimationPlayer::pause() {
	_standin_set_process(false);
	playing_ = false;
}

String AnimationPlayer::get_current_animation() const {
	// Empty while paused or finished, unlike get_assigned_animation(), which keeps the name.
	return playing_ ? String(assigned_) : String();
}

String AnimationPlayer::get_assigned_animation() const {
	return String(assigned_);
}

double AnimationPlayer::get_current_animation_position() const {
	if (current_.is_null()) {
		standin::log_engine_error("Parameter \"playback.current.from\" is null. AnimationPlayer has no current animation.");
		return 0.0;
	}
	return position_;
}

double AnimationPlayer::get_current_animation_length() const {
	if (current_.is_null()) {
		standin::log_engine_error("Parameter \"playback.current.from\" is null. AnimationPlayer has no current animation.");
		return 0.0;
	}
	return current_->get_length();
}

void AnimationPlayer::_standin_process_animation(double p_delta) {
	if (!playing_ || current_.is_null()) {
		return;
	}
	const bool backwards = std::signbit(speed_);
	const double step = started_ ? 0.0 : p_delta * speed_;
	started_ = false;
	const double length = current_->get_length();
	const double previous = position_;
	double next = previous + step;
	switch (current_->get_loop_mode()) {
		case Animation::LOOP_NONE:
			next = std::clamp(next, 0.0, length);
			break;
		case Animation::LOOP_LINEAR:
			// fmod keeps the sign of its first argument, so running backwards needs the correction
			// below: with length 2, 2.5 becomes 0.5, while -0.5 stays -0.5 and is lifted to 1.5.
			next = std::fmod(next, length);
			if (next < 0) {
				next += length;
			}
			break;
		case Animation::LOOP_PINGPONG:
			// Turns round at either end.
			if ((next < 0 && previous >= 0) || (next > length && previous <= length)) {
				// Only crossing an end flips the speed, so the steps after it run the other way
				// without flipping again.
				speed_ = -speed_;
			}
			next = ping_pong(next, length);
			break;
	}
	position_ = next;
	if (current_->get_loop_mode() != Animation::LOOP_NONE) {
		return;
	}
	const bool at_end = backwards ? is_equal_approx(next, 0.0) : is_equal_approx(next, length);
	if (!at_end) {
		return;
	}
	// Finished: announced only when it moved to the end in this step.
	const bool notify = backwards ? previous > 0.0 : previous < length;
	// Playback is shut down before the signals, so a handler finds is_playing() false, and a
	// play() it makes isn't switched off again from here.
	playing_ = false;
	_standin_set_process(false);
	if (notify) {
		emit_signal("animation_finished", assigned_);
		emit_signal("current_animation_changed", String());
	}
}

} // namespace godot
