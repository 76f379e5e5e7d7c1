#pragma once

#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

// A body moved by code through its velocity.
class CharacterBody3D : public PhysicsBody3D {
	GDCLASS(CharacterBody3D, PhysicsBody3D)

	Vector3 velocity_;

protected:
	static void _bind_methods();

public:
	~CharacterBody3D() override;

	void set_velocity(const Vector3 &p_velocity) { velocity_ = p_velocity; }
	Vector3 get_velocity() const { return velocity_; }

	// Moves the body by its velocity (in world space) times the physics step.
	// Nothing collides in the headless engine, so the velocity stays as it is
	// and the result, whether the body collided, is always false.
	bool move_and_slide();
};

} // namespace godot
