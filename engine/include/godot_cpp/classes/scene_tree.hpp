#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <cstdint>
#include <vector>

namespace godot {

class Node;
class Window;

// The main loop: a tree of nodes under the root window, stepped frame by
// frame. One physics tick at the fixed step, then one process frame; each is
// followed by the flush of deferred calls and the deletion of freed nodes.
class SceneTree : public Object {
	GDCLASS(SceneTree, Object)

	friend class Node;

	Window *root_ = nullptr;
	Node *current_scene_ = nullptr;
	std::vector<uint64_t> delete_queue_;
	double physics_step_ = 1.0 / 60.0;
	double process_time_ = 0.0;
	double physics_process_time_ = 0.0;
	uint64_t process_frames_ = 0;
	uint64_t physics_frames_ = 0;
	bool quit_requested_ = false;
	int exit_code_ = 0;

	void flush_delete_queue();
	// A node leaves the tree; the current scene is then no longer current.
	void node_removed(Node *p_node);
	// Runs the physics or process callbacks of every node, in tree order, then
	// the deferred calls and the deletions.
	void process_nodes(bool p_physics, double p_time);

protected:
	static void _bind_methods();

public:
	SceneTree();
	~SceneTree() override;

	static SceneTree *get_singleton();

	Window *get_root() const { return root_; }
	// The current scene must be a child of the root (or null).
	void set_current_scene(Node *p_scene);
	Node *get_current_scene() const;
	void quit(int p_exit_code = 0);
	uint64_t get_frame() const { return process_frames_; }
	uint64_t get_physics_frame() const { return physics_frames_; }

	// Main-loop steps, driven by the host or by a test.
	bool physics_process(double p_time);
	bool process(double p_time);
	// One frame: one physics tick, then one process frame of the same length.
	bool iteration();

	void queue_delete(Object *p_object);
	bool is_quit_requested() const { return quit_requested_; }
	int get_exit_code() const { return exit_code_; }
	double get_physics_step() const { return physics_step_; }
	void set_physics_ticks_per_second(int p_ticks);
	double get_process_time() const { return process_time_; }
	double get_physics_process_time() const { return physics_process_time_; }
};

} // namespace godot
