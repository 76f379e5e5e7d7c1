#include "servers/physics_3d/physics_world_3d.hpp"

#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>

#include <algorithm>

namespace godot::internal {

PhysicsWorld3D::~PhysicsWorld3D() = default;

void PhysicsWorld3D::add(CollisionObject3D *p_object) {
	objects_.push_back(p_object);
}

void PhysicsWorld3D::remove(CollisionObject3D *p_object) {
	objects_.erase(std::remove(objects_.begin(), objects_.end(), p_object), objects_.end());
}

void PhysicsWorld3D::move_and_slide(CharacterBody3D *p_body, const Vector3 &p_motion, Vector3 &,
		std::vector<Ref<KinematicCollision3D>> &) {
	Transform3D transform = p_body->get_global_transform();
	transform.origin += p_motion;
	p_body->set_global_transform(transform);
}

void PhysicsWorld3D::step(double) {}

} // namespace godot::internal
