#pragma once

#include <godot_cpp/classes/main_loop.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <cstdint>
#include <vector>

namespace standin {
class EngineHost;
}

namespace godot {

namespace internal {
class PhysicsWorld3D;
}

class CharacterBody3D;
class CollisionObject3D;
class Engine;
class Input;
class Node;
class Window;

// The main loop: a tree of nodes under the root window, stepped frame by
// frame by the host. A frame runs the physics ticks its time makes, at the
// fixed step, then one process step of the frame's own time; each is
// followed by the flush of deferred calls and the deletion of freed nodes.
// A physics tick begins with what the last physics step found (contacts and
// overlaps) and ends with the next step, in which rigid bodies move.
class SceneTree : public MainLoop {
	GDCLASS(SceneTree, MainLoop)

	// The engine's own side of the main loop, which the bindings do not offer.
	friend class ::standin::EngineHost;
	friend class CharacterBody3D;
	friend class CollisionObject3D;
	friend class Engine;
	friend class Input;
	friend class Node;

	Window *root_ = nullptr;
	// The 3D physics space of the tree's objects.
	internal::PhysicsWorld3D *physics_world_ = nullptr;
	Node *current_scene_ = nullptr;
	std::vector<uint64_t> delete_queue_;
	double physics_step_ = 1.0 / 60.0;
	double process_time_ = 0.0;
	double physics_process_time_ = 0.0;
	uint64_t process_frames_ = 0;
	uint64_t physics_frames_ = 0;
	bool quit_requested_ = false;
	bool in_physics_ = false; // a physics frame is running
	int32_t exit_code_ = 0;

	void flush_delete_queue();
	// A node leaves the tree; the current scene is then no longer current.
	void node_removed(Node *p_node);
	// Runs the physics or process callbacks of every node, in tree order, then
	// the deferred calls and the deletions.
	void process_nodes(bool p_physics);

	// The tree of the running main loop.
	static SceneTree *get_singleton();
	// Main-loop steps, driven by the host.
	bool physics_process(double p_time);
	bool process(double p_time);

	void queue_delete(Object *p_object);
	uint64_t get_physics_frame() const { return physics_frames_; }
	int32_t get_exit_code() const { return exit_code_; }
	double get_physics_step() const { return physics_step_; }
	void set_physics_ticks_per_second(int32_t p_ticks);
	double get_process_time() const { return process_time_; }
	double get_physics_process_time() const { return physics_process_time_; }

protected:
	static void _bind_methods();

public:
	SceneTree();
	~SceneTree() override;

	Window *get_root() const { return root_; }
	void quit(int32_t p_exit_code = 0);
	int64_t get_frame() const { return static_cast<int64_t>(process_frames_); }
	// The current scene must be a child of the root (or null).
	void set_current_scene(Node *p_scene);
	Node *get_current_scene() const;
};

} // namespace godot
