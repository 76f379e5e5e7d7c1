/*
 * Turns a project folder into a running scene tree in two stages. read_project checks the folder,
 * parses project.godot and fills a ProjectConfig; start_project applies that config to the host,
 * loads the extension libraries and puts the autoloads and the scene under the root. Autoloads and
 * scenes share one instantiate helper, which reports failure as null and leaves the message to its
 * caller. The resource folder is shared state: start_project sets it before anything is loaded by
 * path.
 */
#include "project.hpp"

#include "extension_file.hpp"
#include "project_settings.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/utility_functions.hpp>

#include <standin/engine_host.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>

#include <charconv>
#include <filesystem>

namespace standin {

namespace {

void error(const std::string &p_message) {
	godot::UtilityFunctions::push_error(godot::String::utf8(p_message.c_str()));
}

// A whole positive integer setting; the default when it is absent or not one.
int32_t positive_int(const ProjectSettingsFile &p_settings, const std::string &p_section, const std::string &p_key,
		int32_t p_default) {
	for (const ProjectSettingsFile::Entry &entry : p_settings.entries(p_section)) {
		if (entry.key != p_key) {
			continue;
		}
		int32_t value = 0;
		const char *end = entry.value.data() + entry.value.size();
		const auto [ptr, ec] = std::from_chars(entry.value.data(), end, value);
		// Refuses text without leading digits or a number beyond int32_t (ec), trailing
		// characters, and values below 1. So 1152 passes, while 1152.5 stops at the dot with ptr
		// short of end and gives the default.
		if (ec != std::errc() || ptr != end || value < 1) {
			error("Invalid project setting: " + p_section + "/" + p_key + "=" + entry.value);
			return p_default;
		}
		return value;
	}
	return p_default;
}

godot::Node *instantiate(const std::string &p_path) {
	// A failed load and a resource that is no PackedScene both end as an invalid scene, so callers
	// have one null to test. The returned node has no parent yet; the caller must add it to the
	// tree.
	const godot::Ref<godot::Resource> resource = godot::ResourceLoader::get_singleton()->load(godot::String::utf8(p_path.c_str()));
	const godot::Ref<godot::PackedScene> scene(godot::Object::cast_to<godot::PackedScene>(resource.ptr()));
	return scene.is_valid() ? scene->instantiate() : nullptr;
}

} // namespace

bool read_project(const std::string &p_dir, ProjectConfig &r_config) {
	std::error_code ec;
	const std::filesystem::path dir = std::filesystem::absolute(p_dir, ec).lexically_normal();
	if (ec || !std::filesystem::is_directory(dir, ec)) {
		error("Invalid project path specified: \"" + p_dir + "\", aborting.");
		return false;
	}
	ProjectSettingsFile settings;
	std::string reason;
	if (!settings.load((dir / "project.godot").string(), &reason)) {
		error(reason);
		return false;
	}
	ProjectConfig config;
	config.dir = dir.string();
	// Normalising can leave a trailing slash: "." inside /games/demo becomes /games/demo/. It is
	// cut here, but the root folder "/" keeps its only character.
	if (config.dir.size() > 1 && config.dir.back() == '/') {
		config.dir.pop_back();
	}
	// A name that is absent, not a quoted text or empty ends up as the same placeholder, so the
	// user data folder named after it still gets a name.
	config.name = settings.get_string("application", "config/name").value_or("");
	if (config.name.empty()) {
		config.name = "[unnamed project]";
	}
	config.main_scene = settings.get_string("application", "run/main_scene").value_or("");
	for (const ProjectSettingsFile::Entry &entry : settings.entries("autoload")) {
		const std::optional<std::string> value = ProjectSettingsFile::decode_string(entry.value);
		// A bad entry costs only itself. A lone "*" is bad because no path remains after the
		// marker.
		if (!value.has_value() || value->empty() || *value == "*") {
			error("Invalid autoload entry: " + entry.key + "=" + entry.value);
			continue;
		}
		Autoload autoload;
		autoload.name = entry.key;
		autoload.singleton = value->front() == '*';
		autoload.path = autoload.singleton ? value->substr(1) : *value;
		config.autoloads.push_back(std::move(autoload));
	}
	config.window_width = positive_int(settings, "display", "window/size/viewport_width", DEFAULT_WINDOW_WIDTH);
	config.window_height = positive_int(settings, "display", "window/size/viewport_height", DEFAULT_WINDOW_HEIGHT);
	for (const ProjectSettingsFile::Entry &entry : settings.entries("input")) {
		config.input_actions.push_back(InputActionEntry{ entry.key, entry.value });
	}
	// The only write to r_config, so a false return leaves the caller's config as it was.
	r_config = std::move(config);
	return true;
}

std::vector<std::string> add_autoloads(godot::SceneTree *p_tree, const std::vector<Autoload> &p_autoloads) {
	// All of them exist before the first enters the tree, so that each one's
	// _enter_tree and _ready can find those before it in place.
	std::vector<godot::Node *> nodes;
	std::vector<std::string> names;
	for (const Autoload &autoload : p_autoloads) {
		godot::Node *node = instantiate(autoload.path);
		if (node == nullptr) {
			error("Failed to instantiate an autoload, can't load from path: " + autoload.path + ".");
			continue;
		}
		node->set_name(godot::String::utf8(autoload.name.c_str()));
		// Both lists grow together, so an autoload that was skipped appears in neither.
		nodes.push_back(node);
		names.push_back(autoload.name);
	}
	for (godot::Node *node : nodes) {
		p_tree->get_root()->add_child(node);
	}
	return names;
}

godot::Node *run_scene(godot::SceneTree *p_tree, const std::string &p_path) {
	godot::Node *scene = instantiate(p_path);
	if (scene == nullptr) {
		error("Failed loading scene: " + p_path + ".");
		return nullptr;
	}
	// Added before it is made current, because the current scene has to be a child of the root.
	p_tree->get_root()->add_child(scene);
	p_tree->set_current_scene(scene);
	return scene;
}

bool start_project(EngineHost &p_host, const ProjectConfig &p_config, const std::string &p_scene) {
	set_resource_dir(p_config.dir);
	set_window_size(p_host.tree()->get_root(), p_config.window_width, p_config.window_height);
	for (const InputActionEntry &action : p_config.input_actions) {
		std::string reason;
		if (!add_input_action(action.name, action.value, &reason)) {
			error(reason);
		}
	}
	// Libraries come before the autoloads and the scene, whose nodes may be of classes they
	// register. The first failure ends the start, and main then shuts the host down.
	for (const std::string &file : find_extension_files(p_config.dir)) {
		if (!load_extension_file(p_host, p_config.dir, file)) {
			return false;
		}
	}
	const std::string scene = p_scene.empty() ? p_config.main_scene : p_scene;
	// Checked before add_autoloads, so a project without a scene instantiates nothing.
	if (scene.empty()) {
		error("Can't run project: no main scene defined in the project.");
		return false;
	}
	add_autoloads(p_host.tree(), p_config.autoloads);
	return run_scene(p_host.tree(), scene) != nullptr;
}

} // namespace standin
