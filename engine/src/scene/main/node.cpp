/*
 * Builds and takes apart the node tree: it links parents and children, keeps sibling names unique,
 * and carries the enter, ready and exit passes through a subtree. add_child links first and then
 * runs the enter pass, parents before children, and the ready pass, children before parents;
 * remove_child runs the exit pass while the links still stand and signals tree_exited once they
 * are cut. While a pass walks a node's children, blocked_ makes that node refuse add_child and
 * remove_child. tree_ is set exactly while a node is inside a tree, and path lookup, delta times
 * and deferred deletion depend on it.
 */
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include <algorithm>
#include <atomic>

namespace godot {

namespace {
// Shared by all parents, and atomic so that two threads cannot draw the same number.
std::atomic<uint64_t> auto_name_counter{ 2 };
}

void Node::_bind_methods() {
	ClassDB::bind_method(D_METHOD("queue_free"), &Node::queue_free);
	ClassDB::bind_method(D_METHOD("set_process", "enable"), &Node::set_process);
	ClassDB::bind_method(D_METHOD("set_physics_process", "enable"), &Node::set_physics_process);
	ClassDB::bind_method(D_METHOD("set_scene_file_path", "scene_file_path"), &Node::set_scene_file_path);
	ClassDB::bind_method(D_METHOD("get_scene_file_path"), &Node::get_scene_file_path);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "scene_file_path"), "set_scene_file_path", "get_scene_file_path");
	ADD_SIGNAL(MethodInfo("ready"));
	ADD_SIGNAL(MethodInfo("tree_entered"));
	ADD_SIGNAL(MethodInfo("tree_exiting"));
	ADD_SIGNAL(MethodInfo("tree_exited"));
}

Node::Node() = default;

Node::~Node() {
	// Normally memdelete has already left the parent and freed the children
	// (with their tree callbacks); this only covers a plain delete.
	if (parent_ != nullptr) {
		auto &siblings = parent_->children_;
		siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
		parent_ = nullptr;
	}
	while (!children_.empty()) {
		Node *child = children_.back();
		// The link is cut first so that the child's own deletion does not call back into this
		// parent, which is already being destroyed.
		child->parent_ = nullptr;
		children_.pop_back();
		memdelete(child);
	}
}

void Node::_process(double) {}
void Node::_physics_process(double) {}
void Node::_enter_tree() {}
void Node::_exit_tree() {}
void Node::_ready() {}
void Node::_input(const Ref<InputEvent> &) {}

void Node::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_PROCESS:
			_process(get_process_delta_time());
			break;
		case NOTIFICATION_PHYSICS_PROCESS:
			_physics_process(get_physics_process_delta_time());
			break;
		case NOTIFICATION_READY: {
			// Processing starts for every callback the class overrides, before
			// its _ready runs (which may switch it off again).
			const uint32_t overrides = _standin_virtual_overrides();
			if ((overrides & internal::OVERRIDES_INPUT) != 0) {
				set_process_input(true);
			}
			if ((overrides & internal::OVERRIDES_PROCESS) != 0) {
				set_process(true);
			}
			if ((overrides & internal::OVERRIDES_PHYSICS_PROCESS) != 0) {
				set_physics_process(true);
			}
			_ready();
		} break;
		// The subtree is freed on this notification, while the derived object is still whole, so
		// exit callbacks can still reach overrides; in the destructor they no longer could.
		case NOTIFICATION_PREDELETE:
			_standin_free_subtree();
			break;
		default:
			break;
	}
}

void Node::_standin_free_subtree() {
	// Leaving the parent first runs the exit pass over the whole subtree while all its nodes still
	// exist.
	if (parent_ != nullptr) {
		parent_->remove_child(this);
	}
	// The loop ends because each deleted child takes itself out of children_, through remove_child
	// or, failing that, in its destructor.
	while (!children_.empty()) {
		memdelete(children_.back());
	}
}

void Node::set_name(const String &p_name) {
	name_ = p_name;
	// A rename under a parent may not stick as given: with a sibling already called "Node2",
	// setting "Node2" yields "Node3".
	if (parent_ != nullptr) {
		parent_->validate_child_name(this, true);
	}
}

namespace {

bool is_digit(char32_t p_char) {
	return p_char >= '0' && p_char <= '9';
}

} // namespace

// Gives p_child a name that no other child of this node has. add_child calls it before the child
// is in children_, set_name while it is, so the check leaves out p_child itself.
void Node::validate_child_name(Node *p_child, bool p_force_readable_name) {
	const auto taken = [this, p_child](const StringName &p_name) {
		return std::any_of(children_.begin(), children_.end(),
				[&](const Node *c) { return c != p_child && c->name_ == p_name; });
	};
	if (!p_force_readable_name) {
		// Fast and unique: '@' is reserved for these names.
		if (p_child->name_.is_empty() || taken(p_child->name_)) {
			// For an unnamed node of class Node, the first number drawn gives "@Node@2". A
			// clashing name is replaced whole, not extended.
			p_child->name_ = StringName("@" + p_child->get_class() + "@" + String::num_uint64(auto_name_counter++));
		}
		return;
	}
	// Readable: the class name for an unnamed node; on a clash the trailing
	// number goes up ("Node2" becomes "Node3"), or "2" is added, keeping the
	// number's width ("Spear09" becomes "Spear10", "Row01" "Row02").
	if (p_child->name_.is_empty()) {
		p_child->name_ = StringName(p_child->get_class());
	}
	if (!taken(p_child->name_)) {
		return;
	}
	const String name(p_child->name_);
	// Scans back over the trailing digits: for "Spear09" it stops at 5, giving base "Spear",
	// number "09", width 2 and value 9.
	int64_t digits_from = name.length();
	while (digits_from > 0 && is_digit(name[digits_from - 1])) {
		--digits_from;
	}
	const String base = name.substr(0, digits_from);
	String number = name.substr(digits_from);
	const int64_t width = number.length();
	// A name without a number counts as number 1, so the first candidate for "Node" is "Node2".
	int64_t value = number.is_empty() ? 1 : number.to_int();
	while (true) {
		++value;
		String digits = String::num_int64(value);
		// The width is only a minimum: "Row99" goes on to "Row100".
		while (digits.length() < width) {
			digits = "0" + digits;
		}
		const StringName candidate(base + digits);
		if (!taken(candidate)) {
			p_child->name_ = candidate;
			return;
		}
	}
}

void Node::add_child(Node *p_node, bool p_force_readable_name, InternalMode p_internal) {
	if (p_internal != INTERNAL_MODE_DISABLED) {
		standin::log_engine_error("Internal children are not supported by the headless engine; the child is not added.");
		return;
	}
	if (p_node == nullptr) {
		standin::log_engine_error("Parameter \"p_child\" is null.");
		return;
	}
	if (p_node == this) {
		standin::log_engine_error("Can't add child '" + standin::utf8(String(p_node->name_)) + "' to itself.");
		return;
	}
	if (p_node->parent_ != nullptr) {
		standin::log_engine_error("Can't add child '" + standin::utf8(String(p_node->name_)) + "' to '" +
				standin::utf8(String(name_)) + "', already has a parent '" + standin::utf8(String(p_node->parent_->name_)) + "'.");
		return;
	}
	// The children are being walked by a pass, and a child added now could miss it.
	if (blocked_) {
		standin::log_engine_error("Parent node is busy setting up children, `add_child()` failed. Consider using "
								  "`add_child.call_deferred(child)` instead.");
		return;
	}
	// p_node has no parent at this point, so it can only match the topmost node of this chain;
	// linking it would close a loop that the upward walks never leave.
	for (const Node *ancestor = this; ancestor != nullptr; ancestor = ancestor->parent_) {
		if (ancestor == p_node) {
			standin::log_engine_error("Can't add child '" + standin::utf8(String(p_node->name_)) + "', it is an ancestor.");
			return;
		}
	}
	// The parent link, a unique name and the place in children_ are all set before the first
	// notification, so its handlers see a finished link.
	p_node->parent_ = this;
	validate_child_name(p_node, p_force_readable_name);
	children_.push_back(p_node);
	p_node->notification(NOTIFICATION_PARENTED);
	// Node::_set_tree (scene/main/node.cpp): a child added to a parent that
	// has not had its ready pass yet (from the parent's _enter_tree, say) is
	// readied by that pass.
	if (tree_ != nullptr) {
		p_node->propagate_enter_tree();
		if (ready_notified_) {
			p_node->propagate_ready();
		}
	}
}

void Node::remove_child(Node *p_node) {
	if (p_node == nullptr || p_node->parent_ != this) {
		standin::log_engine_error("Cannot remove child node: it is not a child of this node.");
		return;
	}
	if (blocked_) {
		standin::log_engine_error("Parent node is busy adding/removing children, `remove_child()` can't be called at this "
								  "time. Consider using `remove_child.call_deferred(child)` instead.");
		return;
	}
	// Remembered here because the exit pass clears tree_, and the later tree_exited pass still
	// needs to know.
	const bool was_inside = p_node->tree_ != nullptr;
	if (was_inside) {
		p_node->propagate_exit_tree();
	}
	children_.erase(std::remove(children_.begin(), children_.end(), p_node), children_.end());
	p_node->parent_ = nullptr;
	p_node->notification(NOTIFICATION_UNPARENTED);
	if (was_inside) {
		p_node->propagate_after_exit_tree();
	}
}

void Node::propagate_enter_tree() {
	// A node with a parent takes over the parent's tree; the root has none and keeps the tree_
	// that SceneTree set beforehand.
	tree_ = parent_ != nullptr ? parent_->tree_ : tree_;
	notification(NOTIFICATION_ENTER_TREE);
	_enter_tree();
	emit_signal("tree_entered");
	// Set only after this node's own callbacks, so _enter_tree and tree_entered handlers may still
	// add children here.
	blocked_ = true;
	const std::vector<Node *> children = children_;
	for (Node *child : children) {
		// Node::_propagate_enter_tree (scene/main/node.cpp): a child added in
		// _enter_tree has entered already.
		if (child->tree_ == nullptr && child->parent_ == this) {
			child->propagate_enter_tree();
		}
	}
	blocked_ = false;
}

void Node::propagate_ready() {
	// Set before the node's own _ready, so a child added from there is readied at once by
	// add_child.
	ready_notified_ = true;
	blocked_ = true;
	const std::vector<Node *> children = children_;
	for (Node *child : children) {
		child->propagate_ready();
	}
	blocked_ = false;
	// _ready runs once: a node that leaves the tree and returns goes through this pass again, for
	// the sake of new children, but is not notified again unless ready_first_ is set anew.
	if (ready_first_) {
		ready_first_ = false;
		notification(NOTIFICATION_READY);
		emit_signal("ready");
	}
}

// Children leave before their parent, last child first. tree_ stays set through the node's own
// callbacks, so they can still use paths and the viewport.
void Node::propagate_exit_tree() {
	blocked_ = true;
	const std::vector<Node *> children = children_;
	for (auto it = children.rbegin(); it != children.rend(); ++it) {
		(*it)->propagate_exit_tree();
	}
	blocked_ = false;
	_exit_tree();
	emit_signal("tree_exiting");
	notification(NOTIFICATION_EXIT_TREE, true);
	if (tree_ != nullptr) {
		// Lets the tree drop its current scene if that is this node, so it keeps no pointer to a
		// scene that has left.
		tree_->node_removed(this);
	}
	tree_ = nullptr;
	ready_notified_ = false;
}

// Node::_propagate_after_exit_tree (scene/main/node.cpp): "tree_exited"
// for every node of the subtree that left, the last child first, each child
// before its parent.
void Node::propagate_after_exit_tree() {
	// By instance id: a handler may free nodes of the subtree.
	std::vector<uint64_t> children;
	for (const Node *child : children_) {
		children.push_back(child->get_instance_id());
	}
	const uint64_t id = get_instance_id();
	blocked_ = true;
	for (auto it = children.rbegin(); it != children.rend(); ++it) {
		if (Node *child = Object::cast_to<Node>(ObjectDB::get_instance(*it)); child != nullptr && child->parent_ == this) {
			child->propagate_after_exit_tree();
		}
	}
	// A handler may have freed this very node; the lookup by id detects that before any member is
	// touched.
	if (ObjectDB::get_instance(id) != this) {
		return;
	}
	blocked_ = false;
	emit_signal("tree_exited");
}

int32_t Node::get_child_count(bool) const {
	return static_cast<int32_t>(children_.size());
}

Node *Node::get_child(int32_t p_idx, bool) const {
	if (p_idx < 0) {
		// Negative indices count from the end: with four children, -1 becomes 3, while -5 becomes
		// -1 and fails. The error shows the index after this shift.
		p_idx += get_child_count();
	}
	if (p_idx < 0 || p_idx >= get_child_count()) {
		standin::log_engine_error("Index p_index = " + std::to_string(p_idx) + " is out of bounds.");
		return nullptr;
	}
	return children_[static_cast<size_t>(p_idx)];
}

int32_t Node::get_index(bool) const {
	if (parent_ == nullptr) {
		return -1;
	}
	const auto &siblings = parent_->children_;
	return static_cast<int32_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

// Follows the path name by name and returns null at the first one that does not match, without
// logging. A relative path starts at this node, an absolute one at the tree's root, and ".." above
// the root also gives null.
Node *Node::get_node_internal(const NodePath &p_path) const {
	const Node *current = this;
	if (p_path.is_absolute()) {
		if (tree_ == nullptr) {
			return nullptr;
		}
		current = nullptr; // the first name must name the root
	}
	static const StringName dot(".");
	static const StringName dot_dot("..");
	for (int64_t i = 0; i < p_path.get_name_count(); ++i) {
		const StringName name = p_path.get_name(i);
		// Only an absolute path's first name gets here, and tree_ was checked above: "/root/A"
		// matches "root" here and then looks for "A" among its children.
		if (current == nullptr) {
			Node *root = tree_->get_root();
			if (root == nullptr || root->name_ != name) {
				return nullptr;
			}
			current = root;
			continue;
		}
		if (name == dot) {
			continue;
		}
		if (name == dot_dot) {
			current = current->parent_;
			if (current == nullptr) {
				return nullptr;
			}
			continue;
		}
		const Node *next = nullptr;
		for (const Node *child : current->children_) {
			if (child->name_ == name) {
				next = child;
				break;
			}
		}
		if (next == nullptr) {
			return nullptr;
		}
		current = next;
	}
	return const_cast<Node *>(current);
}

NodePath Node::get_path() const {
	if (tree_ == nullptr) {
		standin::log_engine_error("Cannot get path of node as it is not in a scene tree.");
		return NodePath();
	}
	String path;
	for (const Node *n = this; n != nullptr; n = n->parent_) {
		// Built from the leaf up: for A under the root, "/A" and then "/root/A".
		path = "/" + String(n->name_) + path;
	}
	return NodePath(path);
}

Viewport *Node::get_viewport() const {
	if (!is_inside_tree()) {
		return nullptr;
	}
	// The search starts at the node itself, so a viewport in the tree returns itself.
	for (const Node *node = this; node != nullptr; node = node->get_parent()) {
		if (Viewport *viewport = Object::cast_to<Viewport>(const_cast<Node *>(node)); viewport != nullptr) {
			return viewport;
		}
	}
	return nullptr;
}

double Node::get_process_delta_time() const {
	return tree_ != nullptr ? tree_->get_process_time() : 0.0;
}

double Node::get_physics_process_delta_time() const {
	return tree_ != nullptr ? tree_->get_physics_process_time() : 0.0;
}

void Node::queue_free() {
	if (queued_for_deletion_) {
		return;
	}
	SceneTree *tree = tree_ != nullptr ? tree_ : SceneTree::get_singleton();
	if (tree == nullptr) {
		standin::log_engine_error("Cannot queue_free a node without a scene tree.");
		return;
	}
	// Set only once a tree is found, so a failed call can be repeated; after that, further calls
	// do not queue the node twice.
	queued_for_deletion_ = true;
	tree->queue_delete(this);
}

void internal::report_missing_node(const Node *p_from, const NodePath &p_path) {
	standin::log_engine_error("Node not found: \"" + standin::utf8(String(p_path)) + "\" (relative to \"" +
			(p_from->is_inside_tree() ? standin::utf8(String(p_from->get_path())) : standin::utf8(String(p_from->get_name()))) +
			"\").");
}

Window::~Window() = default;

} // namespace godot
