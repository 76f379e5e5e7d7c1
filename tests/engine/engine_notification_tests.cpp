/*
 * Checks the order in which an object's notifications and a node's callbacks run through a chain
 * of classes. Each class writes its name and the notification into one global list, and a test
 * clears that list before each action and compares it afterwards. Construction, entering, ready
 * and process run from base to derived, while exit and predelete run from derived to base.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

std::vector<std::string> events;
// Kept outside the node because the node is already gone when the test reads it. The -1 means that
// no predelete has been seen.
int64_t children_at_predelete = -1;

const char *notification_name(int p_what) {
	switch (p_what) {
		case Object::NOTIFICATION_POSTINITIALIZE:
			return "postinitialize";
		case Object::NOTIFICATION_PREDELETE:
			return "predelete";
		case Node::NOTIFICATION_ENTER_TREE:
			return "enter";
		case Node::NOTIFICATION_EXIT_TREE:
			return "exit";
		case Node::NOTIFICATION_READY:
			return "ready";
		case Node::NOTIFICATION_PROCESS:
			return "process";
		default:
			// Null makes record() skip the notification, so other ones the engine sends do not
			// disturb the exact lists compared below.
			return nullptr; // not recorded
	}
}

void record(const char *p_class, int p_what) {
	if (const char *name = notification_name(p_what)) {
		events.push_back(std::string(p_class) + " " + name);
	}
}

class BaseNode : public Node {
	GDCLASS(BaseNode, Node)

protected:
	static void _bind_methods() {}
	// Not virtual: each class in the chain has its own and the engine calls them one after
	// another, so none calls its base.
	void _notification(int p_what) { record("Base", p_what); }

public:
	bool constructed = false;
	bool constructed_at_postinitialize = false;

	BaseNode() { constructed = true; }

	void _ready() override { events.push_back("Base _ready"); }
	void _enter_tree() override { events.push_back("Base _enter_tree"); }
	void _exit_tree() override { events.push_back("Base _exit_tree"); }
	void _process(double) override { events.push_back("Base _process"); }
};

class DerivedNode : public BaseNode {
	GDCLASS(DerivedNode, BaseNode)

protected:
	static void _bind_methods() {}
	void _notification(int p_what) {
		record("Derived", p_what);
		if (p_what == NOTIFICATION_POSTINITIALIZE) {
			// Copies the flag set by the base constructor. Had the notification come before that
			// constructor ran, this would stay false.
			constructed_at_postinitialize = constructed;
		}
		if (p_what == NOTIFICATION_PREDELETE) {
			children_at_predelete = get_child_count();
		}
	}
};

// Declares no _notification of its own: its bases' still run, once each.
class LeafNode : public DerivedNode {
	GDCLASS(LeafNode, DerivedNode)

protected:
	static void _bind_methods() {}
};

class NotificationTest : public qv_test::EngineTest {
protected:
	static void SetUpTestSuite() {
		ClassDB::register_class<BaseNode>();
		ClassDB::register_class<DerivedNode>();
		ClassDB::register_class<LeafNode>();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		events.clear();
	}
};

TEST_F(NotificationTest, ChainRunsBaseFirstAndPredeleteMostDerivedFirst) {
	auto *leaf = memnew(LeafNode);
	EXPECT_EQ(events, (std::vector<std::string>{ "Base postinitialize", "Derived postinitialize" }))
			<< "memnew sends POSTINITIALIZE through the chain";
	EXPECT_TRUE(leaf->constructed_at_postinitialize) << "after the constructors";
	leaf->add_child(memnew(Node));

	events.clear();
	root()->add_child(leaf);
	// _enter_tree comes after the whole enter chain, but _ready comes before Base and Derived see
	// their ready notification. _process has the same place in the next list.
	EXPECT_EQ(events, (std::vector<std::string>{ "Base enter", "Derived enter", "Base _enter_tree", "Base _ready",
							  "Base ready", "Derived ready" }))
			<< "the callbacks come from the engine's own part of the chain";

	events.clear();
	frames(1);
	EXPECT_EQ(events, (std::vector<std::string>{ "Base _process", "Base process", "Derived process" }));

	events.clear();
	root()->remove_child(leaf);
	// Leaving turns the order round: the callback first, then Derived before Base.
	EXPECT_EQ(events, (std::vector<std::string>{ "Base _exit_tree", "Derived exit", "Base exit" }));

	events.clear();
	memdelete(leaf);
	EXPECT_EQ(events, (std::vector<std::string>{ "Derived predelete", "Base predelete" }));
}

TEST_F(NotificationTest, PredeleteReachesTheClassBeforeTheNodeFreesItsChildren) {
	auto *derived = memnew(DerivedNode);
	auto *child = memnew(Node);
	derived->add_child(child);
	root()->add_child(derived);
	// The child's pointer dangles once the parent is freed, so its id is kept to ask for it
	// afterwards.
	const uint64_t child_id = child->get_instance_id();
	children_at_predelete = -1;
	derived->queue_free();
	frames(1);
	// The child was still attached when Derived got its predelete, so a class may use its children
	// there.
	EXPECT_EQ(children_at_predelete, 1);
	EXPECT_EQ(ObjectDB::get_instance(child_id), nullptr) << "then the node frees its children";
}

} // namespace
