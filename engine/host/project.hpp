#pragma once

// A game project as the engine runs it: its settings, its extension
// libraries, its autoloads under /root and its first scene.

#include <standin/window_size.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace godot {
class Node;
class SceneTree;
}

namespace standin {

class EngineHost;

struct Autoload {
	std::string name;
	std::string path;
	// Marked with "*": the engine also makes the node a global name for
	// scripts. Every autoload is added to the tree either way.
	bool singleton = false;
};

// One entry of the settings' [input] section, its value as written.
struct InputActionEntry {
	std::string name;
	std::string value;
};

struct ProjectConfig {
	std::string dir; // the project folder, absolute
	std::string name;
	std::string main_scene;
	std::vector<Autoload> autoloads; // in the settings' order
	std::vector<InputActionEntry> input_actions; // in the settings' order
	// display/window/size/viewport_width and viewport_height
	int32_t window_width = DEFAULT_WINDOW_WIDTH;
	int32_t window_height = DEFAULT_WINDOW_HEIGHT;
};

// Reads the folder's project.godot. False with the engine's error when there
// is none or it does not parse.
bool read_project(const std::string &p_dir, ProjectConfig &r_config);

// Every step of the engine's start, in its order: "res://" becomes the
// project folder, the window takes the project's size, the input actions fill the InputMap (one that does not
// parse is logged and left out), the extension libraries are loaded, the
// autoloads are added, then the scene (the main scene when p_scene is empty)
// becomes the current scene. False with the engine's error when a library or the scene
// cannot be loaded; an autoload that cannot be is logged and left out.
bool start_project(EngineHost &p_host, const ProjectConfig &p_config, const std::string &p_scene);

// Instantiates every autoload first, naming each root node after its
// autoload, then adds them all under /root in order. Returns the names of
// those added.
std::vector<std::string> add_autoloads(godot::SceneTree *p_tree, const std::vector<Autoload> &p_autoloads);

// Loads and instantiates the scene, adds it under /root and makes it the
// current scene; null with an error when it cannot be loaded.
godot::Node *run_scene(godot::SceneTree *p_tree, const std::string &p_path);

} // namespace standin
