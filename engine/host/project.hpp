#pragma once

// The game project as the host runs it: its autoload list, with the nodes
// each autoload scene holds.

#include <string>
#include <vector>

namespace godot {
class Node;
class SceneTree;
}

namespace standin {

struct SceneNode {
	std::string name;
	std::string type;
	std::vector<SceneNode> children;
	// Properties set on the node before it enters the tree, as a scene does.
	std::vector<std::pair<std::string, std::string>> properties;
};

// The project's autoload list, in order: each entry is the root of one
// autoload scene, added under /root with its name.
const std::vector<SceneNode> &project_autoloads();

// Builds one scene from its description; null when a type is not
// registered (the whole scene is then dropped).
godot::Node *instantiate_scene(const SceneNode &p_scene, std::string *r_error);

// Instantiates every autoload whose classes are registered, then adds them
// under /root in order.
// Returns the names of those added; the rest are reported in r_skipped.
std::vector<std::string> add_autoloads(godot::SceneTree *p_tree, const std::vector<SceneNode> &p_autoloads,
		std::vector<std::string> *r_skipped);

} // namespace standin
