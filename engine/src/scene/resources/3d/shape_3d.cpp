/*
 * Holds the dimensions of the sphere, capsule and box collision shapes. The setters refuse
 * negative values with a logged error and leave the shape as it was; zero is accepted. After
 * storing a change they call PhysicsWorld3D::shapes_edited, so a new setter that alters a
 * dimension should end the same way.
 */
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/capsule_shape3d.hpp>
#include <godot_cpp/classes/shape3d.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"

namespace godot {

Shape3D::~Shape3D() = default;

void SphereShape3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_radius", "radius"), &SphereShape3D::set_radius);
	ClassDB::bind_method(D_METHOD("get_radius"), &SphereShape3D::get_radius);
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "radius"), "set_radius", "get_radius");
}

SphereShape3D::~SphereShape3D() = default;

void SphereShape3D::set_radius(float p_radius) {
	if (p_radius < 0) {
		standin::log_engine_error("SphereShape3D radius cannot be negative.");
		return;
	}
	radius_ = p_radius;
	internal::PhysicsWorld3D::shapes_edited();
}

void CapsuleShape3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_radius", "radius"), &CapsuleShape3D::set_radius);
	ClassDB::bind_method(D_METHOD("get_radius"), &CapsuleShape3D::get_radius);
	ClassDB::bind_method(D_METHOD("set_height", "height"), &CapsuleShape3D::set_height);
	ClassDB::bind_method(D_METHOD("get_height"), &CapsuleShape3D::get_height);
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "radius"), "set_radius", "get_radius");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "height"), "set_height", "get_height");
}

CapsuleShape3D::~CapsuleShape3D() = default;

void CapsuleShape3D::set_radius(float p_radius) {
	if (p_radius < 0) {
		standin::log_engine_error("CapsuleShape3D radius cannot be negative.");
		return;
	}
	radius_ = p_radius;
	// The height includes both round ends, so it may not be less than twice the radius. With
	// height 2, a radius of 1.5 raises the height to 3.
	if (height_ < radius_ * 2.0f) {
		height_ = radius_ * 2.0f;
	}
	internal::PhysicsWorld3D::shapes_edited();
}

void CapsuleShape3D::set_height(float p_height) {
	if (p_height < 0) {
		standin::log_engine_error("CapsuleShape3D height cannot be negative.");
		return;
	}
	height_ = p_height;
	// The same rule from the other side, where the radius gives way: with radius 1.5, a height of
	// 1 cuts it to 0.5. When two values conflict, the setter called last wins, so the call order
	// matters.
	if (radius_ > height_ * 0.5f) {
		radius_ = height_ * 0.5f;
	}
	internal::PhysicsWorld3D::shapes_edited();
}

void BoxShape3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_size", "size"), &BoxShape3D::set_size);
	ClassDB::bind_method(D_METHOD("get_size"), &BoxShape3D::get_size);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "size"), "set_size", "get_size");
}

BoxShape3D::~BoxShape3D() = default;

void BoxShape3D::set_size(const Vector3 &p_size) {
	// One negative component refuses the whole size; the other two are not applied either.
	if (p_size.x < 0 || p_size.y < 0 || p_size.z < 0) {
		standin::log_engine_error("BoxShape3D size "
								  "cannot be negative.");
		return;
	}
	size_ = p_size;
	internal::PhysicsWorld3D::shapes_edited();
}

} // namespace godot
