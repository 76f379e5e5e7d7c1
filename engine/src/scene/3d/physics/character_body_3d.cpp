/*
 * Moves a character by its velocity for one frame and keeps the collisions met on the way.
 * move_and_slide turns velocity into a motion, hands it to the physics world and leaves the
 * results in slide_collisions_, which the collision getters read until the next call clears them.
 */
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"

namespace godot {

void CharacterBody3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_velocity", "velocity"), &CharacterBody3D::set_velocity);
	ClassDB::bind_method(D_METHOD("get_velocity"), &CharacterBody3D::get_velocity);
	ClassDB::bind_method(D_METHOD("set_safe_margin", "margin"), &CharacterBody3D::set_safe_margin);
	ClassDB::bind_method(D_METHOD("get_safe_margin"), &CharacterBody3D::get_safe_margin);
	ClassDB::bind_method(D_METHOD("set_max_slides", "max_slides"), &CharacterBody3D::set_max_slides);
	ClassDB::bind_method(D_METHOD("get_max_slides"), &CharacterBody3D::get_max_slides);
	ClassDB::bind_method(D_METHOD("move_and_slide"), &CharacterBody3D::move_and_slide);
	ClassDB::bind_method(D_METHOD("get_slide_collision_count"), &CharacterBody3D::get_slide_collision_count);
	ClassDB::bind_method(D_METHOD("get_slide_collision", "slide_idx"), &CharacterBody3D::get_slide_collision);
	ClassDB::bind_method(D_METHOD("get_last_slide_collision"), &CharacterBody3D::get_last_slide_collision);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "velocity"), "set_velocity", "get_velocity");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "safe_margin"), "set_safe_margin", "get_safe_margin");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "max_slides"), "set_max_slides", "get_max_slides");
}

CharacterBody3D::~CharacterBody3D() = default;

void CharacterBody3D::set_max_slides(int32_t p_max_slides) {
	// At least one slide is required. A rejected value is logged and the former limit stays in
	// force.
	if (p_max_slides < 1) {
		standin::log_engine_error("Condition \"p_max_slides < 1\" is true.");
		return;
	}
	max_slides_ = p_max_slides;
}

bool CharacterBody3D::move_and_slide() {
	// Cleared before the world is looked up, so a call that fails leaves no collisions from an
	// earlier move behind.
	slide_collisions_.clear();
	internal::PhysicsWorld3D *world = _standin_world();
	if (world == nullptr) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true. Returning: false");
		return false;
	}
	// CharacterBody3D::move_and_slide (scene/3d/physics/character_body_3d.cpp):
	// the physics step inside a physics tick, else the process delta.
	const double delta = Engine::get_singleton()->is_in_physics_frame() ? get_physics_process_delta_time()
																		: get_process_delta_time();
	// Velocity is in units per second: 6 along x with a delta of 1/60 gives a motion of 0.1 for
	// this call. Callers therefore must not multiply the velocity by delta themselves.
	const Vector3 motion = velocity_ * static_cast<real_t>(delta);
	world->move_and_slide(this, motion, velocity_, slide_collisions_);
	// True means that something was hit during the move, not that the body moved.
	return !slide_collisions_.empty();
}

Ref<KinematicCollision3D> CharacterBody3D::get_slide_collision(int32_t p_slide_idx) {
	// Valid indices run from 0 to the count minus 1. After two collisions, 0 and 1 are accepted,
	// while 2 and -1 are logged and give a null reference. The check also makes the cast to size_t
	// below sound, since a negative index never reaches it.
	if (p_slide_idx < 0 || p_slide_idx >= get_slide_collision_count()) {
		standin::log_engine_error("Index p_bounce = " + std::to_string(p_slide_idx) +
				" is out of bounds (motion_results.size() = " + std::to_string(get_slide_collision_count()) + ").");
		return Ref<KinematicCollision3D>();
	}
	return slide_collisions_[static_cast<size_t>(p_slide_idx)];
}

Ref<KinematicCollision3D> CharacterBody3D::get_last_slide_collision() {
	// Having no collision is an ordinary outcome here, so it gives a null reference without
	// logging. Callers have to test the result before using it.
	if (slide_collisions_.empty()) {
		return Ref<KinematicCollision3D>();
	}
	return slide_collisions_.back();
}

} // namespace godot
