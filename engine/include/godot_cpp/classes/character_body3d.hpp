#pragma once

#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <vector>

namespace godot {

// A body moved by code through its velocity.
class CharacterBody3D : public PhysicsBody3D {
	GDCLASS(CharacterBody3D, PhysicsBody3D)

	Vector3 velocity_;
	real_t safe_margin_ = 0.001f;
	int32_t max_slides_ = 6;
	std::vector<Ref<KinematicCollision3D>> slide_collisions_;

protected:
	static void _bind_methods();

public:
	~CharacterBody3D() override;

	void set_velocity(const Vector3 &p_velocity) { velocity_ = p_velocity; }
	Vector3 get_velocity() const { return velocity_; }
	// Bodies within this distance count as touching.
	void set_safe_margin(real_t p_margin) { safe_margin_ = p_margin; }
	real_t get_safe_margin() const { return safe_margin_; }
	void set_max_slides(int32_t p_max_slides);
	int32_t get_max_slides() const { return max_slides_; }

	// Moves the body by its velocity (world space) times the physics step.
	// It stops at the bodies that its mask looks for and slides along them
	// (the velocity loses its part into them); every body it hits or touches
	// within the safe margin, moving or not, is reported as a slide
	// collision. True when it collided.
	bool move_and_slide();
	// The collisions of the last move_and_slide, one per slide.
	int32_t get_slide_collision_count() const { return static_cast<int32_t>(slide_collisions_.size()); }
	Ref<KinematicCollision3D> get_slide_collision(int32_t p_slide_idx);
	Ref<KinematicCollision3D> get_last_slide_collision();
};

} // namespace godot
