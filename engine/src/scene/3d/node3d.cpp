#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

namespace godot {

void Node3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_transform", "local"), &Node3D::set_transform);
	ClassDB::bind_method(D_METHOD("get_transform"), &Node3D::get_transform);
	ClassDB::bind_method(D_METHOD("set_position", "position"), &Node3D::set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &Node3D::get_position);
	ClassDB::bind_method(D_METHOD("set_global_position", "position"), &Node3D::set_global_position);
	ClassDB::bind_method(D_METHOD("get_global_position"), &Node3D::get_global_position);
	ClassDB::bind_method(D_METHOD("set_global_rotation", "euler_radians"), &Node3D::set_global_rotation);
	ClassDB::bind_method(D_METHOD("get_global_rotation"), &Node3D::get_global_rotation);
	ClassDB::bind_method(D_METHOD("rotate_y", "angle"), &Node3D::rotate_y);
	ADD_PROPERTY(PropertyInfo(Variant::TRANSFORM3D, "transform"), "set_transform", "get_transform");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "position"), "set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "global_position"), "set_global_position", "get_global_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "global_rotation"), "set_global_rotation", "get_global_rotation");
}

Node3D::~Node3D() = default;

Node3D *Node3D::get_parent_node_3d() const {
	return Object::cast_to<Node3D>(get_parent());
}

Transform3D Node3D::get_global_transform() const {
	if (!is_inside_tree()) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true. Returning: Transform3D()");
		return Transform3D();
	}
	const Node3D *parent = get_parent_node_3d();
	return parent != nullptr ? parent->get_global_transform() * transform_ : transform_;
}

void Node3D::set_global_transform(const Transform3D &p_transform) {
	const Node3D *parent = get_parent_node_3d();
	set_transform(parent != nullptr ? parent->get_global_transform().affine_inverse() * p_transform : p_transform);
}

void Node3D::set_global_position(const Vector3 &p_position) {
	Transform3D transform = get_global_transform();
	transform.origin = p_position;
	set_global_transform(transform);
}

void Node3D::set_global_rotation(const Vector3 &p_euler_radians) {
	Transform3D transform = get_global_transform();
	transform.basis = Basis::from_euler(p_euler_radians);
	set_global_transform(transform);
}

void Node3D::rotate_y(double p_angle) {
	Transform3D transform = get_transform();
	transform.basis.rotate(Vector3(0, 1, 0), p_angle);
	set_transform(transform);
}

CollisionObject3D::~CollisionObject3D() = default;
PhysicsBody3D::~PhysicsBody3D() = default;

void CharacterBody3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_velocity", "velocity"), &CharacterBody3D::set_velocity);
	ClassDB::bind_method(D_METHOD("get_velocity"), &CharacterBody3D::get_velocity);
	ClassDB::bind_method(D_METHOD("move_and_slide"), &CharacterBody3D::move_and_slide);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "velocity"), "set_velocity", "get_velocity");
}

CharacterBody3D::~CharacterBody3D() = default;

bool CharacterBody3D::move_and_slide() {
	const SceneTree *tree = get_tree();
	if (tree == nullptr) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true. Returning: false");
		return false;
	}
	const Vector3 motion = velocity_ * static_cast<real_t>(tree->get_physics_step());
	Transform3D transform = get_global_transform();
	transform.origin += motion;
	set_global_transform(transform);
	return false;
}

} // namespace godot
