#pragma once

#include "autoload/network_traversal_manager.hpp"

#include <project.hpp>

#include <vector>

namespace godot {
class SceneTree;
}

namespace qv_test {

// The project's autoloads under /root in their order, as the engine adds
// them, with the traversal manager's transport made by p_transport: the
// game's own takes every interface, where tests have loopback only. The
// traversal manager keeps its autoload's scene path, so that scene switches
// leave it in place as they leave the others.
void add_project_autoloads(godot::SceneTree *p_tree, const std::vector<standin::Autoload> &p_autoloads,
		const NetworkTraversalManager::ICEManagerFactory &p_transport);

} // namespace qv_test
