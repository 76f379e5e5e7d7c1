/*
 * Builds collision shapes and hangs a ready-made collision object under a parent node. The shape
 * helpers return reference-counted resources, which add_collision_object() puts into a shape node
 * of its own.
 */
#pragma once

#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/capsule_shape3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>
#include <godot_cpp/core/memory.hpp>

#include <cstdint>

namespace qv_test {

inline godot::Ref<godot::Shape3D> sphere(float p_radius) {
	godot::Ref<godot::SphereShape3D> shape;
	shape.instantiate();
	shape->set_radius(p_radius);
	return shape;
}

inline godot::Ref<godot::Shape3D> capsule(float p_radius, float p_height) {
	godot::Ref<godot::CapsuleShape3D> shape;
	shape.instantiate();
	shape->set_radius(p_radius);
	shape->set_height(p_height);
	return shape;
}

inline godot::Ref<godot::Shape3D> box(const godot::Vector3 &p_size) {
	godot::Ref<godot::BoxShape3D> shape;
	shape.instantiate();
	shape->set_size(p_size);
	return shape;
}

// A collision object with one shape, placed under the parent.
template <typename T>
T *add_collision_object(godot::Node *p_parent, const char *p_name, const godot::Ref<godot::Shape3D> &p_shape,
		const godot::Vector3 &p_position, uint32_t p_layer = 1, uint32_t p_mask = 1) {
	// Ownership passes to the parent when the object is added to it; the returned pointer is for
	// use, not for freeing while the parent holds it.
	T *object = memnew(T);
	object->set_name(p_name);
	object->set_collision_layer(p_layer);
	object->set_collision_mask(p_mask);
	auto *holder = memnew(godot::CollisionShape3D);
	holder->set_shape(p_shape);
	object->add_child(holder);
	object->set_position(p_position);
	// Added last: if the parent is already in the tree, the object enters it with its shape,
	// layers and position in place.
	p_parent->add_child(object);
	return object;
}

} // namespace qv_test
