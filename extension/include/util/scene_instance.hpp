#pragma once

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/core/memory.hpp>

// A new instance of the scene whose root is a T, or null when the scene is
// missing or its root is of another class (that root is freed at once).
template <typename T>
T *instantiate_as(const godot::Ref<godot::PackedScene> &p_scene) {
	if (p_scene.is_null()) {
		return nullptr;
	}
	godot::Node *root = p_scene->instantiate();
	T *typed = godot::Object::cast_to<T>(root);
	if (typed == nullptr && root != nullptr) {
		godot::memdelete(root);
	}
	return typed;
}
