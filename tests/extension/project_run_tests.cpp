// The game's own project run in this process, as the host runs it: the
// library named by its .gdextension file, its autoloads and its main scene.

#include "support/project_copy.hpp"

#include "project.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/engine_host.hpp>
#include <standin/user_data.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names in child order, which is the order the nodes were added in, so comparing the lists also
// checks the start order. Each name is copied into a std::string before the temporary UTF-8 buffer
// goes away.
std::vector<std::string> root_children(godot::SceneTree *p_tree) {
	std::vector<std::string> names;
	for (int64_t i = 0; i < p_tree->get_root()->get_child_count(); ++i) {
		names.push_back(godot::String(p_tree->get_root()->get_child(i)->get_name()).utf8().get_data());
	}
	return names;
}

bool contains(const std::vector<std::string> &p_lines, const std::string &p_text) {
	for (const std::string &line : p_lines) {
		if (line.find(p_text) != std::string::npos) {
			return true;
		}
	}
	return false;
}

TEST(GameProject, AutoloadsComeUpInOrderWithTheCoordinatorsTimerThenTheMainScene) {
	// Declared before the host and so destroyed after it: the project and its user data outlast
	// the engine that uses them.
	qv_test::ProjectCopy copy(QV_EXTENSION_PATH);
	standin::set_user_data_dir(copy.user_data().string());
	standin::EngineHost host;
	// Drops what was logged before this point, so that the errors taken after the start belong to
	// the start.
	standin::clear_engine_errors();
	standin::ProjectConfig config;
	ASSERT_TRUE(standin::read_project(copy.project().string(), config));
	EXPECT_EQ(config.name, "Quornvale");
	ASSERT_TRUE(standin::start_project(host, config, ""));

	// The autoloads in the settings' order, then the main scene, the home
	// screen.
	const std::vector<std::string> errors = standin::take_engine_errors();
	const std::vector<std::string> autoloads = { "GameLifeCycleManager", "SignalCarrier", "GameSessionData", "Settings",
		"SyncManager", "GlobalNetworkTraversalManager", "GlobalGameSyncCoordinator", "GlobalVoiceChat" };
	std::vector<std::string> expected = autoloads;
	expected.push_back("HomeScreen");
	EXPECT_EQ(root_children(host.tree()), expected);
	godot::Window *root = host.tree()->get_root();
	for (const std::string &name : autoloads) {
		godot::Node *node = root->get_node_or_null(godot::NodePath(name.c_str()));
		ASSERT_NE(node, nullptr) << name;
		EXPECT_EQ(node->get_scene_file_path(), godot::String(("res://autoload/" + name + ".tscn").c_str()));
	}
	EXPECT_FALSE(contains(errors, "ERROR: ")) << ::testing::PrintToString(errors);
	// The node's name and its class differ here, so this checks the type the extension registered
	// and not just that a node is present.
	EXPECT_EQ(root->get_node_or_null(godot::NodePath("GlobalGameSyncCoordinator"))->get_class(),
			godot::String("GameSyncCoordinator"));
	EXPECT_EQ(root->get_node_or_null(godot::NodePath("SyncManager"))->get_class(), godot::String("SyncManager"));
	EXPECT_EQ(root->get_node_or_null(godot::NodePath("GlobalVoiceChat"))->get_class(), godot::String("VoiceChat"));

	auto *timer = root->get_node<godot::Timer>("GlobalGameSyncCoordinator/MultiplayerSyncTimer");
	ASSERT_NE(timer, nullptr);
	// In seconds, which makes 20 timeouts a second.
	EXPECT_DOUBLE_EQ(timer->get_wait_time(), 0.05);
	EXPECT_FALSE(timer->is_stopped()) << "the coordinator starts it when it is ready";

	godot::Node *current = host.tree()->get_current_scene();
	ASSERT_NE(current, nullptr);
	EXPECT_EQ(current->get_name(), godot::StringName("HomeScreen"));
	EXPECT_EQ(current->get_scene_file_path(), godot::String("res://screens/HomeScreen.tscn"));

	// The loading screen's gear image.
	const godot::Ref<godot::Resource> gear = godot::ResourceLoader::get_singleton()->load("res://images/gear.png");
	// cast_to gives null both for a failed load and for a resource of another type, so the one
	// check below covers both. The reference in gear keeps the texture alive while the plain
	// pointer is used.
	const auto *texture = godot::Object::cast_to<godot::Texture2D>(gear.ptr());
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->get_size(), godot::Vector2(32, 32));

	// The children are compared again afterwards: thirty frames must neither change the scene nor
	// add or lose a node under the root.
	EXPECT_EQ(host.run_frames(30), 30);
	EXPECT_EQ(root_children(host.tree()), expected);
	host.shutdown();
	// Clears what the shutdown logged, so that it does not turn up in a later test in the same
	// process.
	standin::clear_engine_errors();
}

} // namespace
