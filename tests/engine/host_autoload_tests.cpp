/*
 * Checks the order in which autoload nodes are constructed, added under the root and made ready,
 * and that an entry with an unknown class is skipped. The probe nodes log to a file-wide list, and
 * the test compares it with the expected sequence.
 */
#include "support/engine_fixture.hpp"

#include "project.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <standin/text.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

std::vector<std::string> events;
// Lets the constructor reach the root before its node is in a tree. SetUp must set it before a
// probe is made, because the constructor uses it without a null check.
Node *tree_root = nullptr;

// Records when it is made, with how many nodes /root holds by then, and its
// tree callbacks.
class AutoloadProbe : public Node {
	GDCLASS(AutoloadProbe, Node)

protected:
	static void _bind_methods() {}

public:
	// Logs the child count and no name, since a node has not been named yet while its constructor
	// runs.
	AutoloadProbe() { events.push_back("new, root holds " + std::to_string(tree_root->get_child_count())); }
	void _enter_tree() override { events.push_back("enter " + standin::utf8(String(get_name()))); }
	void _ready() override { events.push_back("ready " + standin::utf8(String(get_name()))); }
};

class HostAutoloadTest : public qv_test::EngineTest {
protected:
	static void SetUpTestSuite() { ClassDB::register_class<AutoloadProbe>(); }
	void SetUp() override {
		qv_test::EngineTest::SetUp();
		events.clear();
		tree_root = root();
	}
};

TEST_F(HostAutoloadTest, EveryAutoloadIsMadeBeforeTheFirstIsAddedUnderRootInOrder) {
	const std::vector<standin::SceneNode> autoloads = {
		{ "First", "AutoloadProbe", {}, {} },
		{ "Missing", "NoSuchClass", {}, {} },
		{ "Second", "AutoloadProbe", {}, {} },
	};
	std::vector<std::string> skipped;
	const std::vector<std::string> added = standin::add_autoloads(tree(), autoloads, &skipped);

	EXPECT_EQ(added, (std::vector<std::string>{ "First", "Second" }));
	ASSERT_EQ(skipped.size(), 1u);
	EXPECT_EQ(skipped[0].rfind("Missing", 0), 0u) << skipped[0];
	// Both constructors see an empty root. If nodes were made and added one at a time, the second
	// would log 1. "First" is also ready before "Second" enters.
	EXPECT_EQ(events, (std::vector<std::string>{ "new, root holds 0", "new, root holds 0", "enter First", "ready First",
							  "enter Second", "ready Second" }));
	ASSERT_EQ(root()->get_child_count(), 2);
	EXPECT_EQ(root()->get_child(0)->get_name(), StringName("First"));
	EXPECT_EQ(root()->get_child(1)->get_name(), StringName("Second"));
}

} // namespace
