/*
 * Loads the extension library into an engine host and checks how NetworkTraversalManager was
 * registered: its place in the class order, its parent, its runtime flag, and that it exposes no
 * methods, signals or properties.
 */
#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(NetworkTraversalManagerRegistrationTest, IsARuntimeClassRegisteredAfterTheLifeCycleManager) {
	standin::EngineHost host;
	std::string error;
	ASSERT_TRUE(host.load_extension(QV_EXTENSION_LIBRARY, "quornvale_init_extension", &error)) << error;
	const std::vector<standin::ClassRecord> classes = standin::extension_classes();
	const auto life_cycle = std::find_if(classes.begin(), classes.end(),
			[](const standin::ClassRecord &p_class) { return p_class.name == "GameLifeCycleManager"; });
	ASSERT_NE(life_cycle, classes.end());
	// Checked before the dereference below, since the life cycle manager could be the last record.
	ASSERT_NE(life_cycle + 1, classes.end());
	const standin::ClassRecord &record = *(life_cycle + 1);
	EXPECT_EQ(record.name, "NetworkTraversalManager");
	EXPECT_EQ(record.parent, "Node");
	EXPECT_TRUE(record.is_runtime);
	EXPECT_TRUE(record.methods.empty());
	EXPECT_TRUE(record.signals.empty());
	EXPECT_TRUE(record.properties.empty());
	// _process, _physics_process, _enter_tree, _exit_tree and _ready.
	EXPECT_EQ(record.virtual_overrides, 0x1Fu);
}

} // namespace
