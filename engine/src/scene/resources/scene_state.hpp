#pragma once

// What a scene file describes, as PackedScene keeps it: the nodes in file
// order (each parent before its children) and the connections between them.

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace godot::internal {

struct SceneNode {
	StringName name;
	StringName type;            // empty for an instanced scene
	Ref<PackedScene> instance;  // the scene this node instantiates, if any
	int parent = -1;            // index of the parent node; -1 for the root
	std::vector<std::pair<StringName, Variant>> properties; // in file order
};

struct SceneConnection {
	int from = 0;
	int to = 0;
	StringName signal;
	StringName method;
	uint32_t flags = 0;
};

struct SceneState {
	std::vector<SceneNode> nodes;
	std::vector<SceneConnection> connections;
};

struct PackedSceneAccess {
	static void set_state(PackedScene *p_scene, std::shared_ptr<const SceneState> p_state) {
		p_scene->state_ = std::move(p_state);
	}
	static std::shared_ptr<const SceneState> state(const PackedScene *p_scene) { return p_scene->state_; }
};

} // namespace godot::internal
