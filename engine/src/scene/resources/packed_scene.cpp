/*
 * Builds a tree of nodes from the state a PackedScene holds. instantiate starts instantiate_state,
 * which has make_node create each entry; for an instanced scene make_node calls instantiate_state
 * again, one level deeper. The node budget is passed by reference, so all nested scenes draw on
 * one count, while the depth is passed by value and measures nesting alone. A nested failure comes
 * back as null and makes each enclosing scene give up too.
 */
#include <godot_cpp/classes/node.hpp>
#include <standin/text.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/resource_loading.hpp"
#include "core/io/engine_log.hpp"
#include "scene/resources/scene_state.hpp"

#include <string>
#include <vector>

namespace godot {

namespace {

// How many nodes one instantiation may make, instanced scenes included: a
// chain of scenes that each instance the next several times grows
// exponentially.
constexpr size_t MAX_INSTANTIATED_NODES = 100000;

// The placeholder is a Node3D under a Node3D parent so that 3D children below it still inherit
// their transform. A root has no parent and becomes a plain Node.
Node *make_placeholder(const internal::SceneNode &p_node, Node *p_parent) {
	standin::log_engine_warning("Node " + standin::utf8(p_node.name) + " of type " + standin::utf8(p_node.type) +
			" cannot be created. A placeholder will be created instead.");
	if (Object::cast_to<Node3D>(p_parent) != nullptr) {
		return memnew(Node3D);
	}
	return memnew(Node);
}

Node *instantiate_state(const internal::SceneState &p_state, const String &p_path, int p_depth, size_t &r_budget);

// Returns null only when an instanced scene fails; a type that is unknown or not a node yields a
// placeholder instead.
Node *make_node(const internal::SceneNode &p_node, Node *p_parent, int p_depth, size_t &r_budget, bool &r_placeholder) {
	r_placeholder = false;
	if (p_node.instance.is_valid()) {
		const PackedScene *scene = p_node.instance.ptr();
		const std::shared_ptr<const internal::SceneState> state = internal::PackedSceneAccess::state(scene);
		if (state == nullptr) {
			standin::log_engine_error("Instanced scene " + standin::utf8(scene->get_path()) + " holds no nodes.");
			return nullptr;
		}
		return instantiate_state(*state, scene->get_path(), p_depth + 1, r_budget);
	}
	if (!ClassDB::class_exists(p_node.type) || !ClassDB::is_parent_class(p_node.type, Node::get_class_static())) {
		r_placeholder = true;
		return make_placeholder(p_node, p_parent);
	}
	Object *object = ClassDB::instantiate(p_node.type);
	Node *node = Object::cast_to<Node>(object);
	if (node == nullptr) {
		if (object != nullptr) {
			// An object that is no Node has no other owner, so it is freed before the placeholder
			// replaces it.
			memdelete(object);
		}
		r_placeholder = true;
		return make_placeholder(p_node, p_parent);
	}
	return node;
}

Node *instantiate_state(const internal::SceneState &p_state, const String &p_path, int p_depth, size_t &r_budget) {
	if (p_depth > internal::MAX_LOAD_DEPTH) {
		standin::log_engine_error("Scenes are instanced too deeply at " + standin::utf8(p_path) + ".");
		return nullptr;
	}
	// Checked before the subtraction, which would otherwise wrap around. An instancing entry
	// counts as well as the nodes of its scene: 3 entries, one of them instancing a scene of 5,
	// use up 8.
	if (p_state.nodes.size() > r_budget) {
		standin::log_engine_error("Instantiating " + standin::utf8(p_path) + " would make more than " +
				std::to_string(MAX_INSTANTIATED_NODES) + " nodes.");
		return nullptr;
	}
	r_budget -= p_state.nodes.size();
	std::vector<Node *> made(p_state.nodes.size(), nullptr);
	for (size_t i = 0; i < p_state.nodes.size(); ++i) {
		const internal::SceneNode &entry = p_state.nodes[i];
		// Parents precede their children in the list, so the parent's slot is already filled.
		Node *parent = entry.parent >= 0 ? made[static_cast<size_t>(entry.parent)] : nullptr;
		bool placeholder = false;
		Node *node = make_node(entry, parent, p_depth, r_budget, placeholder);
		if (node == nullptr) {
			memdelete(made[0]); // frees what was made so far, children with it
			return nullptr;
		}
		// A placeholder lacks the properties of the missing type. On an instanced scene the values
		// override those its own state has set, since its root arrives fully built.
		if (!placeholder) {
			for (const auto &[property, value] : entry.properties) {
				node->set(property, value);
			}
		}
		node->set_name(entry.name);
		if (parent != nullptr) {
			parent->add_child(node);
		}
		made[i] = node;
	}
	// Connected last, because either end may be any node of the list.
	for (const internal::SceneConnection &c : p_state.connections) {
		Node *from = made[static_cast<size_t>(c.from)];
		Node *to = made[static_cast<size_t>(c.to)];
		from->connect(c.signal, Callable(to, c.method), c.flags | Object::CONNECT_PERSIST);
	}
	// If the root is itself an instanced scene, this replaces the path that the nested call gave
	// it.
	made[0]->set_scene_file_path(p_path);
	return made[0];
}

} // namespace

void PackedScene::_bind_methods() {
	ClassDB::bind_method(D_METHOD("can_instantiate"), &PackedScene::can_instantiate);
	ClassDB::bind_method(D_METHOD("instantiate", "edit_state"), &PackedScene::instantiate);
}

PackedScene::~PackedScene() = default;

bool PackedScene::can_instantiate() const {
	return state_ != nullptr && !state_->nodes.empty();
}

Node *PackedScene::instantiate(PackedScene::GenEditState) const {
	if (!can_instantiate()) {
		standin::log_engine_error("Condition \"nc == 0\" is true. Returning: nullptr");
		return nullptr;
	}
	size_t budget = MAX_INSTANTIATED_NODES;
	return instantiate_state(*state_, get_path(), 0, budget);
}

} // namespace godot
