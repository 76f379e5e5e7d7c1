/*
 * Holds a shape and its disabled flag, and tells the physics world whenever something that affects
 * collision changes. The notice is a static call without arguments, so it doesn't say which shape
 * was edited.
 */
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "servers/physics_3d/physics_world_3d.hpp"

namespace godot {

void CollisionShape3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_shape", "shape"), &CollisionShape3D::set_shape);
	ClassDB::bind_method(D_METHOD("get_shape"), &CollisionShape3D::get_shape);
	ClassDB::bind_method(D_METHOD("set_disabled", "enable"), &CollisionShape3D::set_disabled);
	ClassDB::bind_method(D_METHOD("is_disabled"), &CollisionShape3D::is_disabled);
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "shape"), "set_shape", "get_shape");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "disabled"), "set_disabled", "is_disabled");
}

CollisionShape3D::~CollisionShape3D() = default;

void CollisionShape3D::_notification(int p_what) {
	// A shape counts through its parent, so gaining or losing one is an edit too.
	if (p_what == NOTIFICATION_PARENTED || p_what == NOTIFICATION_UNPARENTED) {
		internal::PhysicsWorld3D::shapes_edited();
	}
}

void CollisionShape3D::_standin_local_transform_changed() {
	internal::PhysicsWorld3D::shapes_edited();
}

void CollisionShape3D::set_shape(const Ref<Shape3D> &p_shape) {
	shape_ = p_shape;
	// Sent after the field is stored, so that whoever reacts reads the new shape. Setting the same
	// shape again sends it as well.
	internal::PhysicsWorld3D::shapes_edited();
}

void CollisionShape3D::set_disabled(bool p_enable) {
	disabled_ = p_enable;
	internal::PhysicsWorld3D::shapes_edited();
}

} // namespace godot
