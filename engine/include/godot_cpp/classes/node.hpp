#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/node_path.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <vector>

namespace godot {

class SceneTree;
class Viewport;
class Window;

class Node : public Object {
	GDCLASS(Node, Object)

	friend class SceneTree;

	StringName name_;
	String scene_file_path_;
	Node *parent_ = nullptr;
	std::vector<Node *> children_;
	SceneTree *tree_ = nullptr;
	bool ready_first_ = true;
	bool ready_notified_ = false;
	bool process_ = false;
	bool physics_process_ = false;
	bool process_internal_ = false;
	bool physics_process_internal_ = false;
	bool process_input_ = false;
	bool process_unhandled_input_ = false;
	bool queued_for_deletion_ = false;
	bool blocked_ = false; // children are being added to or removed from the tree

	void propagate_enter_tree();
	void propagate_ready();
	void propagate_exit_tree();
	void propagate_after_exit_tree();
	void validate_child_name(Node *p_child, bool p_force_readable_name);
	Node *get_node_internal(const NodePath &p_path) const;

protected:
	static void _bind_methods();
	void _notification(int p_what);

public:
	enum {
		NOTIFICATION_ENTER_TREE = 10,
		NOTIFICATION_EXIT_TREE = 11,
		NOTIFICATION_READY = 13,
		NOTIFICATION_PHYSICS_PROCESS = 16,
		NOTIFICATION_PROCESS = 17,
		NOTIFICATION_PARENTED = 18,
		NOTIFICATION_UNPARENTED = 19,
		NOTIFICATION_INTERNAL_PROCESS = 25,
		NOTIFICATION_INTERNAL_PHYSICS_PROCESS = 26,
	};

	enum InternalMode {
		INTERNAL_MODE_DISABLED = 0,
		INTERNAL_MODE_FRONT = 1,
		INTERNAL_MODE_BACK = 2,
	};

	Node();
	~Node() override;

	// Node callbacks that classes override.
	virtual void _process(double p_delta);
	virtual void _physics_process(double p_delta);
	virtual void _enter_tree();
	virtual void _exit_tree();
	virtual void _ready();
	virtual void _input(const Ref<InputEvent> &p_event);

	void set_name(const String &p_name);
	StringName get_name() const { return name_; }
	// The scene file this node was instantiated from, when it is the root of
	// an instantiated scene; empty otherwise.
	void set_scene_file_path(const String &p_scene_file_path) { scene_file_path_ = p_scene_file_path; }
	String get_scene_file_path() const { return scene_file_path_; }

	// Stand-in: internal children are not supported; a node added with an
	// internal mode other than INTERNAL_MODE_DISABLED is refused with an
	// engine error. So p_include_internal changes nothing below.
	void add_child(Node *p_node, bool p_force_readable_name = false,
			Node::InternalMode p_internal = (Node::InternalMode)0);
	void remove_child(Node *p_node);
	Node *get_parent() const { return parent_; }
	int32_t get_child_count(bool p_include_internal = false) const;
	Node *get_child(int32_t p_idx, bool p_include_internal = false) const;
	int32_t get_index(bool p_include_internal = false) const;

	bool has_node(const NodePath &p_path) const { return get_node_internal(p_path) != nullptr; }
	// Null, with an error, when no node is at the path.
	Node *get_node_or_null(const NodePath &p_path) const { return get_node_internal(p_path); }
	template <typename T>
	T *get_node(const NodePath &p_path) const;
	NodePath get_path() const;

	bool is_inside_tree() const { return tree_ != nullptr; }
	SceneTree *get_tree() const { return tree_; }
	// The nearest viewport above the node (itself when it is one); null
	// outside the tree.
	Viewport *get_viewport() const;
	bool is_node_ready() const { return ready_notified_; }
	void request_ready() { ready_first_ = true; }

	void set_process(bool p_enable) { process_ = p_enable; }
	bool is_processing() const { return process_; }
	void set_physics_process(bool p_enable) { physics_process_ = p_enable; }
	bool is_physics_processing() const { return physics_process_; }
	void set_process_internal(bool p_enable) { process_internal_ = p_enable; }
	bool is_processing_internal() const { return process_internal_; }
	void set_physics_process_internal(bool p_enable) { physics_process_internal_ = p_enable; }
	bool is_physics_processing_internal() const { return physics_process_internal_; }
	void set_process_input(bool p_enable) { process_input_ = p_enable; }
	bool is_processing_input() const { return process_input_; }
	// The stand-in delivers no unhandled input; the flag is kept.
	void set_process_unhandled_input(bool p_enable) { process_unhandled_input_ = p_enable; }
	bool is_processing_unhandled_input() const { return process_unhandled_input_; }

	double get_process_delta_time() const;
	double get_physics_process_delta_time() const;

	// Frees the node at the end of the current frame.
	void queue_free();
	bool is_queued_for_deletion() const { return queued_for_deletion_; }

private:
	// Frees the subtree's children and leaves the parent, with the tree
	// callbacks, while the object is still whole.
	void _standin_free_subtree();
};

namespace internal {
void report_missing_node(const Node *p_from, const NodePath &p_path);
}

template <typename T>
T *Node::get_node(const NodePath &p_path) const {
	Node *node = get_node_internal(p_path);
	if (node == nullptr) {
		internal::report_missing_node(this, p_path);
		return nullptr;
	}
	return Object::cast_to<T>(node);
}

} // namespace godot
