#pragma once

#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

// Moves a remote player's body toward the position, velocity and heading last
// received for it. Main thread only: the owner stores received states while
// draining its message queue and steps the body in its physics step, then
// calls CharacterBody3D::move_and_slide.
class Interpolatable {
	godot::CharacterBody3D *body_;
	godot::Vector3 remote_position_;
	godot::Vector3 remote_velocity_;
	float remote_rotation_ = 0;
	double interpolation_duration_ = 0;
	double interpolation_elapsed_ = 0;
	bool processed_latest_network_event_ = true;

protected:
	// Never destroyed through this base.
	~Interpolatable() = default;

public:
	explicit Interpolatable(godot::CharacterBody3D *p_body) :
			body_(p_body) {}

	// Units per second toward the remote position.
	virtual float get_movement_speed() const = 0;
	// The most the heading turns in one physics step, in degrees.
	virtual float get_rotation_speed() const = 0;

	void set_remote_position(godot::Vector3 p_position) { remote_position_ = p_position; }
	void set_remote_velocity(godot::Vector3 p_velocity) { remote_velocity_ = p_velocity; }
	void set_remote_rotation(float p_rotation) { remote_rotation_ = p_rotation; }
	godot::Vector3 get_remote_position() const { return remote_position_; }
	godot::Vector3 get_remote_velocity() const { return remote_velocity_; }
	float get_remote_rotation() const { return remote_rotation_; }

	// False marks a newly stored state for the next physics step.
	void set_processed_latest_network_event(bool p_processed) { processed_latest_network_event_ = p_processed; }
	// False when the flag was already set; otherwise sets it and answers true.
	bool reset_processed_network_message();

	// The heading step, then the position decision.
	void interpolatable_physics_process(double p_delta);
	// Turns the heading one step toward the remote rotation.
	void update_y_rotation_frame();
	// Advances a running interpolation.
	void linear_interpolate(double p_delta);
	// Driven toward the last position of a player who has stopped, the body
	// halts there instead of passing it. At full speed until the next state it
	// would overshoot, be sent back by that state, and never come to rest.
	void halt_at_stopped_remote_position(double p_delta);
	void set_linear_interpolate_duration(double p_seconds) {
		interpolation_duration_ = p_seconds;
		interpolation_elapsed_ = 0;
	}
	void disable_interpolation() {
		interpolation_duration_ = 0;
		interpolation_elapsed_ = 0;
	}

	double get_interpolation_duration() const { return interpolation_duration_; }
	double get_interpolation_elapsed() const { return interpolation_elapsed_; }
};
