#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/window_size.hpp>

#include "core/io/engine_log.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"

#include <atomic>

namespace godot {

namespace {

std::atomic<SceneTree *> current_tree{ nullptr };

// The nodes of the tree in tree order (parents before children, children in
// order), as instance ids so that nodes freed during the pass are skipped.
void collect(Node *p_node, std::vector<uint64_t> &r_ids) {
	r_ids.push_back(p_node->get_instance_id());
	for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
		collect(p_node->get_child(i), r_ids);
	}
}

} // namespace

void SceneTree::_bind_methods() {
	ClassDB::bind_method(D_METHOD("quit", "exit_code"), &SceneTree::quit);
	ClassDB::bind_method(D_METHOD("set_current_scene", "child_node"), &SceneTree::set_current_scene);
	ClassDB::bind_method(D_METHOD("get_current_scene"), &SceneTree::get_current_scene);
	ADD_SIGNAL(MethodInfo("process_frame"));
	ADD_SIGNAL(MethodInfo("physics_frame"));
}

SceneTree::SceneTree() {
	current_tree.store(this);
	physics_world_ = new internal::PhysicsWorld3D();
	root_ = memnew(Window);
	root_->set_name("root");
	// The engine's default for the root ("physics/common/enable_object_picking").
	root_->set_physics_object_picking(true);
	standin::set_window_size(root_, standin::DEFAULT_WINDOW_WIDTH, standin::DEFAULT_WINDOW_HEIGHT);
	root_->tree_ = this;
	root_->propagate_enter_tree();
	root_->propagate_ready();
}

SceneTree::~SceneTree() {
	// Nodes already queued go first, then the root, which frees its children
	// last-first; then whatever their exit callbacks queued.
	flush_delete_queue();
	if (root_ != nullptr) {
		root_->propagate_exit_tree();
		root_->propagate_after_exit_tree();
		memdelete(root_);
		root_ = nullptr;
	}
	flush_delete_queue();
	delete physics_world_;
	physics_world_ = nullptr;
	SceneTree *self = this;
	current_tree.compare_exchange_strong(self, nullptr);
}

SceneTree *SceneTree::get_singleton() {
	return current_tree.load();
}

void SceneTree::quit(int32_t p_exit_code) {
	quit_requested_ = true;
	exit_code_ = p_exit_code;
}

void SceneTree::set_current_scene(Node *p_scene) {
	if (p_scene != nullptr && p_scene->get_parent() != root_) {
		standin::log_engine_error("Condition \"p_scene && p_scene->get_parent() != root\" is true.");
		return;
	}
	current_scene_ = p_scene;
}

Node *SceneTree::get_current_scene() const {
	return current_scene_;
}

void SceneTree::node_removed(Node *p_node) {
	if (current_scene_ == p_node) {
		current_scene_ = nullptr;
	}
}

void SceneTree::set_physics_ticks_per_second(int32_t p_ticks) {
	if (p_ticks > 0) {
		physics_step_ = 1.0 / p_ticks;
	}
}

void SceneTree::queue_delete(Object *p_object) {
	if (p_object != nullptr) {
		delete_queue_.push_back(p_object->get_instance_id());
	}
}

void SceneTree::flush_delete_queue() {
	while (!delete_queue_.empty()) {
		std::vector<uint64_t> ids;
		ids.swap(delete_queue_);
		for (uint64_t id : ids) {
			Object *object = ObjectDB::get_instance(id);
			if (object != nullptr) {
				memdelete(object);
			}
		}
	}
}

void SceneTree::process_nodes(bool p_physics) {
	std::vector<uint64_t> ids;
	collect(root_, ids);
	for (uint64_t id : ids) {
		// Instance ids are never reused: a live object of a node's id is that node.
		Node *node = static_cast<Node *>(ObjectDB::get_instance(id));
		if (node == nullptr || !node->is_inside_tree()) {
			continue;
		}
		// Timers count down in their internal processing; the node's own
		// _process and _physics_process run from the notifications.
		if (p_physics) {
			if (node->is_physics_processing_internal()) {
				node->notification(Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS);
			}
			if (node->is_physics_processing()) {
				node->notification(Node::NOTIFICATION_PHYSICS_PROCESS);
			}
		} else {
			if (node->is_processing_internal()) {
				node->notification(Node::NOTIFICATION_INTERNAL_PROCESS);
			}
			if (node->is_processing()) {
				node->notification(Node::NOTIFICATION_PROCESS);
			}
		}
	}
	standin::flush_deferred_calls();
	flush_delete_queue();
}

// SceneTree::physics_process (scene/main/scene_tree.cpp): the
// "physics_frame" signal, physics picking, the nodes' physics callbacks,
// then the deferred calls and the deletions. The host counts the tick and
// runs the physics server around it.
bool SceneTree::physics_process(double p_time) {
	physics_process_time_ = p_time;
	emit_signal("physics_frame");
	// Touches pushed since the last physics frame reach the objects under them.
	root_->_standin_process_picking();
	process_nodes(true);
	return quit_requested_;
}

// SceneTree::process (scene/main/scene_tree.cpp): the "process_frame"
// signal and a flush of what its handlers deferred, then the nodes' process
// callbacks, the deferred calls and the deletions.
bool SceneTree::process(double p_time) {
	process_time_ = p_time;
	++process_frames_;
	emit_signal("process_frame");
	standin::flush_deferred_calls();
	process_nodes(false);
	Engine::get_singleton()->_standin_count_frame();
	return quit_requested_;
}

} // namespace godot
