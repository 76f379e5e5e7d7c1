#include "project.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

namespace standin {

const std::vector<SceneNode> &project_autoloads() {
	// The traversal manager comes before the coordinator, the signal carrier
	// and the session data before the coordinator becomes ready, and the
	// coordinator before the voice chat node.
	static const std::vector<SceneNode> autoloads = {
		{ "GameLifeCycleManager", "GameLifeCycleManager", {}, {} },
		{ "SignalCarrier", "GlobalSignalCarrier", {}, {} },
		{ "GameSessionData", "GameSessionData", {}, {} },
		{ "Settings", "Settings", {}, {} },
		{ "SyncManager", "SyncManager", {}, {} },
		{ "GlobalNetworkTraversalManager", "NetworkTraversalManager", {}, {} },
		{ "GlobalGameSyncCoordinator", "GameSyncCoordinator",
				{ { "MultiplayerSyncTimer", "Timer", {}, { { "wait_time", "0.05" } } } }, {} },
		{ "GlobalVoiceChat", "VoiceChat", {}, {} },
	};
	return autoloads;
}

godot::Node *instantiate_scene(const SceneNode &p_scene, std::string *r_error) {
	const godot::StringName type(p_scene.type.c_str());
	if (!godot::ClassDB::class_exists(type) || !godot::ClassDB::is_parent_class(type, "Node")) {
		if (r_error != nullptr) {
			*r_error = "type '" + p_scene.type + "' is not a registered node class";
		}
		return nullptr;
	}
	godot::Node *node = godot::Object::cast_to<godot::Node>(godot::ClassDB::instantiate(type));
	if (node == nullptr) {
		if (r_error != nullptr) {
			*r_error = "type '" + p_scene.type + "' cannot be instantiated";
		}
		return nullptr;
	}
	node->set_name(godot::String::utf8(p_scene.name.c_str()));
	for (const auto &[property, value] : p_scene.properties) {
		const godot::String text = godot::String::utf8(value.c_str());
		godot::Variant parsed = text.is_valid_int() ? godot::Variant(text.to_int()) : godot::Variant(text.to_float());
		node->set(godot::StringName(property.c_str()), parsed);
	}
	for (const SceneNode &child : p_scene.children) {
		godot::Node *child_node = instantiate_scene(child, r_error);
		if (child_node == nullptr) {
			godot::memdelete(node);
			return nullptr;
		}
		node->add_child(child_node);
	}
	return node;
}

std::vector<std::string> add_autoloads(godot::SceneTree *p_tree, const std::vector<SceneNode> &p_autoloads,
		std::vector<std::string> *r_skipped) {
	// As the engine's main loop does: every autoload is instantiated first,
	// then they are added under /root in order.
	std::vector<std::pair<std::string, godot::Node *>> instantiated;
	for (const SceneNode &autoload : p_autoloads) {
		std::string error;
		godot::Node *node = instantiate_scene(autoload, &error);
		if (node == nullptr) {
			if (r_skipped != nullptr) {
				r_skipped->push_back(autoload.name + " (" + error + ")");
			}
			continue;
		}
		instantiated.emplace_back(autoload.name, node);
	}
	std::vector<std::string> added;
	for (const auto &[name, node] : instantiated) {
		p_tree->get_root()->add_child(node);
		added.push_back(name);
	}
	return added;
}

} // namespace standin
