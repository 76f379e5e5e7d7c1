/*
 * Splits the list at the traversal manager's entry, adds what comes before it, builds that one
 * node here with the given transport factory, then adds the rest, so the nodes enter the tree in
 * list order.
 */
#include "project_autoloads.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

namespace qv_test {

namespace {

constexpr const char *TRAVERSAL_AUTOLOAD = "GlobalNetworkTraversalManager";

} // namespace

void add_project_autoloads(godot::SceneTree *p_tree, const std::vector<standin::Autoload> &p_autoloads,
		const NetworkTraversalManager::ICEManagerFactory &p_transport) {
	std::vector<standin::Autoload> before;
	std::vector<standin::Autoload> after;
	const standin::Autoload *traversal_autoload = nullptr;
	for (const standin::Autoload &autoload : p_autoloads) {
		if (autoload.name == TRAVERSAL_AUTOLOAD) {
			traversal_autoload = &autoload;
		} else {
			(traversal_autoload != nullptr ? after : before).push_back(autoload);
		}
	}
	standin::add_autoloads(p_tree, before);
	if (traversal_autoload != nullptr) {
		auto *traversal = memnew(NetworkTraversalManager(p_transport));
		traversal->set_name(TRAVERSAL_AUTOLOAD);
		traversal->set_scene_file_path(traversal_autoload->path.c_str());
		p_tree->get_root()->add_child(traversal);
	}
	// When the list has no traversal entry, everything went into before and this call gets an
	// empty list.
	standin::add_autoloads(p_tree, after);
}

} // namespace qv_test
