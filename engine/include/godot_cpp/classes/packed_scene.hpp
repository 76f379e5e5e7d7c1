#pragma once

#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <memory>

namespace godot {

class Node;

namespace internal {
struct SceneState;
struct PackedSceneAccess;
} // namespace internal

// A scene as loaded from a scene file: its nodes, their properties and the
// connections between them, ready to be instantiated any number of times.
class PackedScene : public Resource {
	GDCLASS(PackedScene, Resource)

	friend struct internal::PackedSceneAccess;

	std::shared_ptr<const internal::SceneState> state_;

protected:
	static void _bind_methods();

public:
	enum GenEditState {
		GEN_EDIT_STATE_DISABLED = 0,
		GEN_EDIT_STATE_INSTANCE = 1,
		GEN_EDIT_STATE_MAIN = 2,
		GEN_EDIT_STATE_MAIN_INHERITED = 3,
	};

	~PackedScene() override;

	bool can_instantiate() const;
	// A new tree of the scene's nodes, its root carrying the scene's path as
	// scene_file_path; null, with an error, when the scene holds nothing.
	Node *instantiate(PackedScene::GenEditState p_edit_state = (PackedScene::GenEditState)0) const;
};

} // namespace godot
