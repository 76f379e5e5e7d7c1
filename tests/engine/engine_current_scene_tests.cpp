/*
 * Checks which nodes the scene tree accepts as its current scene and when it lets go of one. Nodes
 * are made loose, added under the root or left out, and then offered to the tree. Refusals show up
 * as one engine error each, and taking the errors empties the record for the next check.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/core/memory.hpp>

using namespace godot;

namespace {

using CurrentSceneTest = qv_test::EngineTest;

Node *named(const char *p_name) {
	Node *node = memnew(Node);
	node->set_name(p_name);
	return node;
}

TEST_F(CurrentSceneTest, OnlyAChildOfTheRootBecomesCurrent) {
	EXPECT_EQ(tree()->get_current_scene(), nullptr);
	Node *scene = named("Scene");
	root()->add_child(scene);
	Node *inner = named("Inner");
	scene->add_child(inner);

	// A grandchild of the root is refused, even though it is inside the tree.
	tree()->set_current_scene(inner);
	EXPECT_EQ(tree()->get_current_scene(), nullptr);
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);

	tree()->set_current_scene(scene);
	EXPECT_EQ(tree()->get_current_scene(), scene);
	Node *outside = named("Outside");
	tree()->set_current_scene(outside);
	EXPECT_EQ(tree()->get_current_scene(), scene) << "a refused scene leaves the current one";
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	// This node never got a parent, so the test has to free it itself.
	memdelete(outside);

	// Null is a valid value: it clears the current scene without an error.
	tree()->set_current_scene(nullptr);
	EXPECT_EQ(tree()->get_current_scene(), nullptr);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// A scene that leaves the tree, freed or only removed, is no longer current;
// one that leaves with its parent too.
TEST_F(CurrentSceneTest, ASceneThatLeavesTheTreeIsNoLongerCurrent) {
	Node *first = named("First");
	root()->add_child(first);
	tree()->set_current_scene(first);
	first->queue_free();
	EXPECT_EQ(tree()->get_current_scene(), first) << "until the end of the frame";
	frames(1);
	EXPECT_EQ(tree()->get_current_scene(), nullptr);

	Node *second = named("Second");
	root()->add_child(second);
	tree()->set_current_scene(second);
	root()->remove_child(second);
	EXPECT_EQ(tree()->get_current_scene(), nullptr);
	root()->add_child(second);
	EXPECT_EQ(tree()->get_current_scene(), nullptr) << "coming back does not make it current again";

	Node *third = named("Third");
	root()->add_child(third);
	tree()->set_current_scene(third);
	// Replacing the current scene does not free the old one, so "Third" is still there to be freed
	// below.
	tree()->set_current_scene(second);
	EXPECT_EQ(tree()->get_current_scene(), second);
	third->queue_free();
	frames(1);
	EXPECT_EQ(tree()->get_current_scene(), second) << "freeing another node leaves the current scene";
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

} // namespace
