#include "multiplayer/interpolatable.hpp"

#include <algorithm>
#include <cmath>

// The arithmetic is single precision where the engine's is, so that the
// boundaries below fall where they do in the engine.

namespace {

constexpr float PI = 3.1415927f;
// One unit in the last place above the float nearest pi / 180.
constexpr float DEGREES_TO_RADIANS = 0.017453294f;
// At or beyond this squared distance the body jumps to the remote position.
constexpr float TELEPORT_DISTANCE_SQUARED = 0.9f;
// Within this squared distance a resting body glides the rest of the way.
constexpr float GLIDE_DISTANCE_SQUARED = 0.009f;
constexpr float GLIDE_SECONDS = 0.05f;

} // namespace

bool Interpolatable::reset_processed_network_message() {
	if (processed_latest_network_event_) {
		return false;
	}
	processed_latest_network_event_ = true;
	return true;
}

void Interpolatable::update_y_rotation_frame() {
	const float current = body_->get_global_rotation().y;
	float diff = remote_rotation_ - current;
	if (diff > PI) {
		diff -= 2.0f * PI;
	} else if (diff < -PI) {
		diff += 2.0f * PI;
	}
	const float step = get_rotation_speed() * DEGREES_TO_RADIANS;
	if (std::abs(diff) < step) {
		body_->set_global_rotation(godot::Vector3(0, remote_rotation_, 0));
	} else {
		body_->rotate_y(diff > 0 ? step : -step);
	}
}

void Interpolatable::interpolatable_physics_process(double p_delta) {
	update_y_rotation_frame();

	if (processed_latest_network_event_) {
		halt_at_stopped_remote_position(p_delta);
		linear_interpolate(p_delta);
		return;
	}
	processed_latest_network_event_ = true;

	const godot::Vector3 difference = remote_position_ - body_->get_position();
	const float distance_squared = difference.length_squared();
	if (distance_squared == 0) {
		body_->set_velocity(remote_velocity_);
		disable_interpolation();
		return;
	}
	if (distance_squared >= TELEPORT_DISTANCE_SQUARED) {
		body_->set_position(remote_position_);
		body_->set_velocity(remote_velocity_);
		disable_interpolation();
		return;
	}
	if (remote_velocity_ != godot::Vector3()) {
		body_->set_velocity(difference / difference.length() * get_movement_speed());
		disable_interpolation();
		return;
	}
	if (distance_squared <= GLIDE_DISTANCE_SQUARED) {
		set_linear_interpolate_duration(GLIDE_SECONDS);
		body_->set_velocity(godot::Vector3());
	} else {
		// Carries on an interpolation that is still running.
		body_->set_velocity(difference / difference.length() * get_movement_speed());
		halt_at_stopped_remote_position(p_delta);
	}
	linear_interpolate(p_delta);
}

void Interpolatable::halt_at_stopped_remote_position(double p_delta) {
	const godot::Vector3 velocity = body_->get_velocity();
	if (remote_velocity_ != godot::Vector3() || velocity == godot::Vector3() || interpolation_duration_ > 0 ||
			!(p_delta > 0)) {
		return;
	}
	const godot::Vector3 difference = remote_position_ - body_->get_position();
	if (difference.dot(velocity) <= 0) {
		body_->set_velocity(godot::Vector3());
	} else if (difference.length() <= velocity.length() * p_delta) {
		// Lands on it in this step.
		body_->set_velocity(difference / static_cast<float>(p_delta));
	}
}

void Interpolatable::linear_interpolate(double p_delta) {
	if (!(interpolation_duration_ > 0)) {
		return;
	}
	interpolation_elapsed_ = std::min(interpolation_elapsed_ + p_delta, interpolation_duration_);
	const double t = interpolation_elapsed_ / interpolation_duration_;
	const godot::Vector3 current = body_->get_position();
	const godot::Vector3 next = current.slerp(remote_position_, static_cast<float>(t));
	if (next != current) {
		body_->set_position(next);
	}
	if (t >= 1) {
		disable_interpolation();
	}
}
