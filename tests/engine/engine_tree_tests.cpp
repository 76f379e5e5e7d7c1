/*
 * Checks node behaviour in a running scene tree: callback order, processing flags, path lookup,
 * sibling names, deletion and quitting. Small Node subclasses append text to shared vectors, or
 * count calls, from inside their callbacks; a test builds a subtree, acts on it and compares the
 * recording with an exact sequence. The vectors are file-wide, so the fixture empties them before
 * each test, and tests clear events again once uninteresting setup is over. Nodes come from
 * memnew: those under the root are left to it, while a node without a parent has to be deleted by
 * its test.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/text.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

// Filled in call order by the callbacks below, which have no handle on the fixture. Tests compare
// the whole vector, so one extra or misplaced entry fails them.
std::vector<std::string> events;
std::vector<std::string> freed; // in the order freeing began

// Records its tree callbacks.
class TracingNode : public Node {
	GDCLASS(TracingNode, Node)

protected:
	static void _bind_methods() {}
	// Records the node when its deletion starts, not when it is finished. A parent is therefore
	// listed before the children that go with it, as in "Outside", "Child".
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE) {
			freed.push_back(standin::utf8(String(get_name())));
		}
	}

public:
	// Counted rather than put in events, so that running frames does not disturb the recorded
	// enter, ready and exit order.
	int process_calls = 0;
	int physics_calls = 0;

	void _enter_tree() override { events.push_back("enter " + standin::utf8(String(get_name()))); }
	void _exit_tree() override { events.push_back("exit " + standin::utf8(String(get_name()))); }
	void _ready() override { events.push_back("ready " + standin::utf8(String(get_name()))); }
	void _process(double) override { ++process_calls; }
	void _physics_process(double) override { ++physics_calls; }
};

// Overrides only _process, and switches it off in _ready like the singletons do.
class QuietNode : public Node {
	GDCLASS(QuietNode, Node)

protected:
	static void _bind_methods() {}

public:
	bool processing_at_ready = false;
	int process_calls = 0;

	// The flag has to be read before set_process(false), since afterwards it would be false
	// whether or not processing had been switched on ahead of _ready.
	void _ready() override {
		processing_at_ready = is_processing();
		set_process(false);
	}
	void _process(double) override { ++process_calls; }
};

// Overrides no callback, so it shows the defaults: processing stays off after it enters the tree.
// Its class name also turns up in the generated names that the naming tests expect.
class PlainNode : public Node {
	GDCLASS(PlainNode, Node)

protected:
	static void _bind_methods() {}
};

// Queues a call from each of its callbacks and records when each runs.
class FrameRecorder : public Node {
	GDCLASS(FrameRecorder, Node)

protected:
	// Binding makes mark reachable by name, which both call_deferred("mark", ...) and
	// Callable(recorder, "mark") rely on.
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("mark", "what"), &FrameRecorder::mark); }

public:
	void mark(const String &p_what) { events.push_back(standin::utf8(p_what)); }
	// The direct entry is pushed at once and the deferred one only when the queue is flushed, so
	// their positions in events show where the flush falls within a frame.
	void _physics_process(double) override {
		events.push_back("physics");
		call_deferred("mark", String("deferred from physics"));
	}
	void _process(double) override {
		events.push_back("process");
		call_deferred("mark", String("deferred from process"));
	}
};

// Adds a child of its own the first time it enters the tree.
class AdoptingNode : public TracingNode {
	GDCLASS(AdoptingNode, TracingNode)

protected:
	static void _bind_methods() {}

public:
	bool adopted = false;

	void _enter_tree() override {
		TracingNode::_enter_tree();
		// The guard keeps a second entry into the tree from adding another "Late". The name is set
		// before add_child because the child's own _enter_tree, which records it, runs inside that
		// call.
		if (!adopted) {
			adopted = true;
			auto *late = memnew(TracingNode);
			late->set_name("Late");
			add_child(late);
		}
	}
};

// Asks the tree to quit from its physics step.
class QuittingNode : public Node {
	GDCLASS(QuittingNode, Node)

protected:
	static void _bind_methods() {}

public:
	// The exit code 5 differs from the 3 used by the test that quits from outside a callback.
	void _physics_process(double) override { get_tree()->quit(5); }
};

class TreeTest : public qv_test::EngineTest {
protected:
	// Runs once, before the first test of the suite, as the classes must be registered before
	// memnew creates any of them. AdoptingNode is registered after its base TracingNode.
	static void SetUpTestSuite() {
		ClassDB::register_class<TracingNode>();
		ClassDB::register_class<QuietNode>();
		ClassDB::register_class<PlainNode>();
		ClassDB::register_class<FrameRecorder>();
		ClassDB::register_class<QuittingNode>();
		ClassDB::register_class<AdoptingNode>();
	}

	// The base set-up runs first and the vectors are emptied after it, so a test body starts with
	// no entries from earlier tests.
	void SetUp() override {
		qv_test::EngineTest::SetUp();
		events.clear();
		freed.clear();
	}

	// Names the node straight away, since its callbacks record the name. The node is returned
	// without a parent and belongs to the caller until it is added somewhere.
	static TracingNode *tracing(const char *p_name) {
		auto *node = memnew(TracingNode);
		node->set_name(p_name);
		return node;
	}
};

// Builds P with children A and B, and A1 below A. Entering walks down (P, A, A1, B), ready comes
// back up (A1, A, B, P), and exit is the exact reverse of entering (B, A1, A, P). The second
// add_child repeats the enter entries but adds no ready ones.
TEST_F(TreeTest, EnterIsParentFirstReadyChildrenFirstExitChildrenFirst) {
	TracingNode *parent = tracing("P");
	TracingNode *a = tracing("A");
	parent->add_child(a);
	a->add_child(tracing("A1"));
	parent->add_child(tracing("B"));
	EXPECT_TRUE(events.empty()) << "nothing runs outside the tree";

	root()->add_child(parent);
	EXPECT_EQ(events, (std::vector<std::string>{ "enter P", "enter A", "enter A1", "enter B", "ready A1", "ready A",
							  "ready B", "ready P" }));

	events.clear();
	root()->remove_child(parent);
	EXPECT_EQ(events, (std::vector<std::string>{ "exit B", "exit A1", "exit A", "exit P" }));
	EXPECT_FALSE(parent->is_inside_tree());

	events.clear();
	root()->add_child(parent);
	EXPECT_EQ(events, (std::vector<std::string>{ "enter P", "enter A", "enter A1", "enter B" }))
			<< "_ready runs once per node";
	parent->queue_free();
	frames(1);
}

// Node::_propagate_enter_tree and Node::_set_tree (scene/main/node.cpp): a
// child added in its parent's _enter_tree enters once, and its ready waits
// for the parent's ready pass, after the siblings before it.
TEST_F(TreeTest, AChildAddedInEnterTreeEntersOnceAndIsReadiedWithItsParent) {
	// B is already a child when P enters, so Late is appended behind it. Late still enters before
	// B, because it is added while P's own _enter_tree is running, but in the ready pass child
	// order counts again: B, Late, P.
	auto *parent = memnew(AdoptingNode);
	parent->set_name("P");
	parent->add_child(tracing("B"));
	root()->add_child(parent);
	EXPECT_EQ(events, (std::vector<std::string>{ "enter P", "enter Late", "enter B", "ready B", "ready Late", "ready P" }));
}

// Node::_propagate_after_exit_tree (scene/main/node.cpp): "tree_exited"
// reaches every node of a subtree that leaves the tree, the last child
// first and each child before its parent; nothing for a subtree outside.
TEST_F(TreeTest, TreeExitedReachesEveryNodeOfARemovedSubtree) {
	// The recorder stays outside the subtree under test, so it is still there to receive the
	// signals while P and its descendants leave. Each connection binds the node's name, because
	// the signal alone would not tell the recorder who sent it.
	auto *recorder = memnew(FrameRecorder);
	TracingNode *parent = tracing("P");
	TracingNode *a = tracing("A");
	TracingNode *a1 = tracing("A1");
	TracingNode *b = tracing("B");
	parent->add_child(a);
	a->add_child(a1);
	parent->add_child(b);
	for (Node *node : std::vector<Node *>{ parent, a, a1, b }) {
		ASSERT_EQ(node->connect("tree_exited", Callable(recorder, "mark").bind(String("exited ") + node->get_name())), OK);
	}
	root()->add_child(parent);
	root()->add_child(recorder);
	events.clear();
	root()->remove_child(parent);
	// All four _exit_tree callbacks come before the first "tree_exited" signal; the two passes are
	// not interleaved node by node.
	EXPECT_EQ(events, (std::vector<std::string>{ "exit B", "exit A1", "exit A", "exit P", "exited B", "exited A1",
							  "exited A", "exited P" }));
	events.clear();
	parent->remove_child(a);
	EXPECT_TRUE(events.empty()) << "a subtree outside the tree does not exit it";
	// A was detached above, so deleting P no longer reaches it. Deleting A takes A1 along, and
	// deleting P takes B.
	memdelete(a);
	memdelete(parent);
}

TEST_F(TreeTest, UnhandledInputProcessingIsOffUntilSwitchedOn) {
	auto *plain = memnew(PlainNode);
	root()->add_child(plain);
	EXPECT_FALSE(plain->is_processing_unhandled_input());
	plain->set_process_unhandled_input(true);
	EXPECT_TRUE(plain->is_processing_unhandled_input());
	plain->set_process_unhandled_input(false);
	EXPECT_FALSE(plain->is_processing_unhandled_input());
}

// Compares three nodes: one that overrides both process callbacks, one that switches itself off in
// _ready, and one that overrides nothing. The flag is false before add_child even for the first,
// so it is entering the tree that turns it on.
TEST_F(TreeTest, ProcessingStartsAtReadyForOverriddenCallbacksOnly) {
	auto *tracing_node = tracing("T");
	auto *quiet = memnew(QuietNode);
	auto *plain = memnew(PlainNode);
	EXPECT_FALSE(tracing_node->is_processing());
	root()->add_child(tracing_node);
	root()->add_child(quiet);
	root()->add_child(plain);

	EXPECT_TRUE(tracing_node->is_processing());
	EXPECT_TRUE(tracing_node->is_physics_processing());
	EXPECT_FALSE(tracing_node->is_processing_input());
	EXPECT_TRUE(quiet->processing_at_ready) << "switched on before _ready runs";
	EXPECT_FALSE(quiet->is_processing());
	EXPECT_FALSE(quiet->is_physics_processing());
	EXPECT_FALSE(plain->is_processing());

	frames(3);
	EXPECT_EQ(tracing_node->process_calls, 3);
	EXPECT_EQ(tracing_node->physics_calls, 3);
	EXPECT_EQ(quiet->process_calls, 0);

	// The two kinds of processing are switched separately: after two more frames the process count
	// stays at 3 while the physics count goes from 3 to 5.
	tracing_node->set_process(false);
	frames(2);
	EXPECT_EQ(tracing_node->process_calls, 3);
	EXPECT_EQ(tracing_node->physics_calls, 5);

	const auto record = standin::find_class("TracingNode");
	// 0x1F has five bits set, one for each callback TracingNode overrides: enter, exit, ready,
	// process and physics process.
	EXPECT_EQ(record.virtual_overrides, 0x1Fu) << "five node callbacks";
	EXPECT_EQ(standin::find_class("QuietNode").virtual_overrides,
			internal::OVERRIDES_PROCESS | internal::OVERRIDES_READY);
}

TEST_F(TreeTest, GetNodeByRelativeAndAbsolutePaths) {
	auto *parent = memnew(PlainNode);
	parent->set_name("Parent");
	auto *child = memnew(PlainNode);
	child->set_name("Child");
	auto *timer = memnew(Timer);
	timer->set_name("Clock");
	parent->add_child(child);
	parent->add_child(timer);
	root()->add_child(parent);

	EXPECT_EQ(parent->get_node<Node>("Child"), child);
	EXPECT_EQ(child->get_node<Node>("../Clock"), timer);
	EXPECT_EQ(child->get_node<Timer>("/root/Parent/Clock"), timer);
	EXPECT_EQ(child->get_node<Node>("/root"), root());
	EXPECT_EQ(child->get_node<Node>("."), child);
	EXPECT_EQ(child->get_path(), NodePath("/root/Parent/Child"));
	// Empties the error record so that the counts below cover only the lookups that follow.
	standin::clear_engine_errors();

	// The node exists but is a PlainNode, so the typed lookup gives null without reporting an
	// error, unlike the three missing paths after it.
	EXPECT_EQ(parent->get_node<Timer>("Child"), nullptr) << "wrong type";
	EXPECT_TRUE(standin::take_engine_errors().empty());
	EXPECT_EQ(parent->get_node<Node>("Missing"), nullptr);
	EXPECT_EQ(parent->get_node<Node>("/root/Nowhere/Child"), nullptr);
	EXPECT_EQ(parent->get_node<Node>("/other/Parent"), nullptr);
	EXPECT_EQ(standin::take_engine_errors().size(), 3u) << "a missing node is reported";
	// Same missing path as above, but this call reports nothing. The record is empty again because
	// taking the errors also clears them.
	EXPECT_EQ(parent->get_node_or_null("Missing"), nullptr);
	EXPECT_TRUE(standin::take_engine_errors().empty());

	auto *outside = memnew(PlainNode);
	EXPECT_EQ(outside->get_node_or_null("/root"), nullptr) << "absolute paths need the tree";
	memdelete(outside);
}

// The first node keeps "Row", the second is renamed on being added, and the unnamed one is given a
// name. The last check looks the second node up by its new name, so the tree must know it under
// that name too.
TEST_F(TreeTest, SiblingNamesAreMadeUnique) {
	auto *first = memnew(PlainNode);
	first->set_name("Row");
	auto *second = memnew(PlainNode);
	second->set_name("Row");
	auto *unnamed = memnew(PlainNode);
	root()->add_child(first);
	root()->add_child(second);
	root()->add_child(unnamed);
	EXPECT_EQ(String(first->get_name()), String("Row"));
	EXPECT_NE(String(second->get_name()), String("Row"));
	EXPECT_FALSE(String(unnamed->get_name()).is_empty());
	EXPECT_EQ(root()->get_node<Node>(NodePath(String(second->get_name()))), second);
}

TEST_F(TreeTest, ChildNamesFollowTheEngine) {
	// ADD and ADD_READABLE name the child before adding it and differ in add_child's second
	// argument. RENAME adds it unnamed and sets the name afterwards, when the siblings are already
	// there to clash with.
	enum How { ADD, ADD_READABLE, RENAME };
	struct Case {
		std::vector<const char *> siblings;
		const char *name;
		How how;
		const char *expected; // ending in '@': "@PlainNode@" and a number
	};
	// Readable names count a trailing number up until it is free: "Node2" among Node2 and Node3
	// passes over Node3 and becomes Node4, and "Spear09" becomes Spear10. A name without a number
	// goes on with 2, so "Row" becomes Row2. A plain add does not count up: a clash or an empty
	// name gives a generated one.
	const std::vector<Case> cases = {
		{ {}, "Row", ADD, "Row" },
		{ { "Row" }, "Row", ADD, "@PlainNode@" },
		{ {}, "", ADD, "@PlainNode@" },
		{ { "Node2" }, "Node2", ADD, "@PlainNode@" },
		{ { "Row" }, "Row", ADD_READABLE, "Row2" },
		{ { "Node2" }, "Node2", ADD_READABLE, "Node3" },
		{ { "Node2", "Node3" }, "Node2", ADD_READABLE, "Node4" },
		{ { "Spear09" }, "Spear09", ADD_READABLE, "Spear10" },
		{ { "Node0" }, "Node0", ADD_READABLE, "Node1" },
		{ {}, "", ADD_READABLE, "PlainNode" },
		{ { "PlainNode" }, "", ADD_READABLE, "PlainNode2" },
		{ { "Node2" }, "Node2", RENAME, "Node3" },
		{ { "Row" }, "Row", RENAME, "Row2" },
		{ { "Row" }, "Other", RENAME, "Other" },
	};
	for (const Case &c : cases) {
		auto *parent = memnew(PlainNode);
		for (const char *sibling : c.siblings) {
			auto *node = memnew(PlainNode);
			node->set_name(sibling);
			parent->add_child(node);
		}
		auto *child = memnew(PlainNode);
		if (c.how == RENAME) {
			parent->add_child(child);
			child->set_name(c.name);
		} else {
			child->set_name(c.name);
			parent->add_child(child, c.how == ADD_READABLE);
		}
		const std::string name = standin::utf8(String(child->get_name()));
		const std::string expected = c.expected;
		const std::string what = std::string("'") + c.name + "' among " + std::to_string(c.siblings.size());
		// back() needs a non-empty string, so each case must state an expected name.
		if (expected.back() == '@') {
			// rfind with position 0 can match only at the start, which makes this a prefix test.
			// The rest must be one or more digits; its value is left open, as the cases do not fix
			// it.
			ASSERT_EQ(name.rfind(expected, 0), 0u) << what << ": " << name;
			const std::string number = name.substr(expected.size());
			EXPECT_FALSE(number.empty()) << what;
			EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << what << ": " << name;
		} else {
			EXPECT_EQ(name, expected) << what;
		}
		for (const char *sibling : c.siblings) {
			EXPECT_NE(name, sibling) << what;
		}
		memdelete(parent);
	}
}

TEST_F(TreeTest, QueueFreeDeletesAtTheEndOfTheFrameAndDropsConnections) {
	auto *parent = tracing("Parent");
	auto *child = tracing("Child");
	parent->add_child(child);
	root()->add_child(parent);
	const uint64_t parent_id = parent->get_instance_id();
	const uint64_t child_id = child->get_instance_id();
	auto *timer = memnew(Timer);
	root()->add_child(timer);
	// The freed node is the target of this connection, not its source, so the emit at the end
	// shows whether deletion also cleans up on the timer's side.
	ASSERT_EQ(timer->connect("timeout", Callable(parent, "queue_free")), OK);

	events.clear();
	parent->queue_free();
	EXPECT_TRUE(parent->is_queued_for_deletion());
	EXPECT_EQ(ObjectDB::get_instance(parent_id), parent) << "still alive until the frame ends";
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(parent_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(child_id), nullptr) << "children go with their parent";
	EXPECT_EQ(events, (std::vector<std::string>{ "exit Child", "exit Parent" }));
	// Only the timer is left under the root.
	EXPECT_EQ(root()->get_child_count(), 1);
	EXPECT_EQ(timer->emit_signal("timeout"), ERR_UNAVAILABLE) << "the freed target's connection is gone";
}

// Two frames are run so that the pattern must repeat. Each deferred call lands before the next
// step of the same frame, not at the start of the following frame.
TEST_F(TreeTest, DeferredCallsRunAfterThePhysicsStepAndAfterTheProcessFrame) {
	root()->add_child(memnew(FrameRecorder));
	frames(2);
	const std::vector<std::string> frame = { "physics", "deferred from physics", "process", "deferred from process" };
	std::vector<std::string> two_frames = frame;
	two_frames.insert(two_frames.end(), frame.begin(), frame.end());
	EXPECT_EQ(events, two_frames);
}

// Nothing here is ever added to the root, yet the deletion queue still handles it on the next
// frame. The child goes with its parent without being queued itself.
TEST_F(TreeTest, QueueFreeOutsideTheTreeFreesAtTheEndOfTheFrame) {
	auto *outside = tracing("Outside");
	auto *child = tracing("Child");
	outside->add_child(child);
	const uint64_t outside_id = outside->get_instance_id();
	const uint64_t child_id = child->get_instance_id();
	outside->queue_free();
	EXPECT_TRUE(outside->is_queued_for_deletion());
	EXPECT_EQ(ObjectDB::get_instance(outside_id), outside);
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(outside_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(child_id), nullptr);
	EXPECT_EQ(freed, (std::vector<std::string>{ "Outside", "Child" }));
	EXPECT_TRUE(events.empty()) << "no tree callbacks for nodes that were never in it";
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(TreeTest, RemoveChildKeepsTheNodeAliveAndConnected) {
	auto *removed = tracing("Removed");
	auto *watcher = tracing("Watcher");
	auto *timer = memnew(Timer);
	root()->add_child(removed);
	root()->add_child(watcher);
	root()->add_child(timer);
	// Both connections are made after the nodes are in the tree, so the ready signal of entering
	// is already past. Each target method turns a flag off, which lets a delivered signal be seen
	// without an extra recorder.
	ASSERT_EQ(removed->connect("ready", Callable(watcher, "set_process").bind(false)), OK);
	ASSERT_EQ(timer->connect("timeout", Callable(removed, "set_physics_process").bind(false)), OK);

	root()->remove_child(removed);
	frames(2);
	EXPECT_EQ(ObjectDB::get_instance(removed->get_instance_id()), removed);
	EXPECT_FALSE(removed->is_inside_tree());
	EXPECT_EQ(removed->get_parent(), nullptr);
	EXPECT_EQ(removed->process_calls, 0) << "outside the tree it is not processed";

	EXPECT_EQ(removed->emit_signal("ready"), OK) << "as source";
	EXPECT_FALSE(watcher->is_processing());
	// Leaving the tree does not reset the flag; the node is merely not called. It has to be true
	// here for the timer's signal to have something to switch off.
	EXPECT_TRUE(removed->is_physics_processing());
	EXPECT_EQ(timer->emit_signal("timeout"), OK) << "as target";
	EXPECT_FALSE(removed->is_physics_processing());
	// The node has no parent any more, so the root will not free it.
	memdelete(removed);
}

TEST_F(TreeTest, AtShutdownTheRootFreesItsChildrenLastFirst) {
	auto *queued = tracing("Queued");
	root()->add_child(queued);
	root()->add_child(tracing("A"));
	root()->add_child(tracing("B"));
	root()->add_child(tracing("C"));
	// "Queued" is the first child, so last-first order alone would free it after C, B and A.
	// Queuing it moves it to the front, which tells the two rules apart.
	queued->queue_free();
	events.clear();
	// Drops the host inside the test body so that the shutdown entries can still be checked.
	// root() must not be used after this.
	host_.reset();
	EXPECT_EQ(events, (std::vector<std::string>{ "exit Queued", "exit C", "exit B", "exit A" }));
	EXPECT_EQ(freed, (std::vector<std::string>{ "Queued", "C", "B", "A" })) << "what was queued goes first";
}

TEST_F(TreeTest, AddChildRefusesANodeThatHasAParent) {
	auto *a = memnew(PlainNode);
	auto *b = memnew(PlainNode);
	root()->add_child(a);
	root()->add_child(b);
	// The refused call leaves b where it was, under the root, and reports an error. Adding a node
	// to itself is refused as well and leaves its child count at 0.
	a->add_child(b);
	EXPECT_EQ(b->get_parent(), root());
	EXPECT_FALSE(standin::take_engine_errors().empty());
	a->add_child(a);
	EXPECT_EQ(a->get_child_count(), 0);
}

TEST_F(TreeTest, AddChildRefusesInternalChildren) {
	auto *parent = memnew(PlainNode);
	root()->add_child(parent);
	for (Node::InternalMode mode : { Node::INTERNAL_MODE_FRONT, Node::INTERNAL_MODE_BACK }) {
		auto *child = memnew(PlainNode);
		parent->add_child(child, false, mode);
		// After the refusal the child still has no parent, so the test deletes it. Exactly one
		// error is expected for each mode, and taking the errors empties the record for the next
		// pass.
		EXPECT_EQ(child->get_parent(), nullptr) << mode;
		EXPECT_EQ(standin::take_engine_errors().size(), 1u) << mode;
		memdelete(child);
	}
	// Passing true counts internal children too, so one that had been added after all would show
	// up here.
	EXPECT_EQ(parent->get_child_count(true), 0);
}

TEST_F(TreeTest, QuitStopsTheMainLoop) {
	tree()->quit(3);
	// The argument is an upper limit and the result is the number of frames run. Although quit was
	// asked before the loop started, one frame still runs.
	EXPECT_EQ(host_->run_frames(10), 1);
	EXPECT_EQ(host_->exit_code(), 3);
}

TEST_F(TreeTest, QuitDuringThePhysicsTickEndsTheLoopAfterThatFramesProcessStep) {
	TracingNode *node = tracing("N");
	root()->add_child(node);
	root()->add_child(memnew(QuittingNode));
	// Quit is asked in the physics step of the first frame. That frame still does its process
	// step, so both counters read 1, and no second frame begins.
	EXPECT_EQ(host_->run_frames(10), 1);
	EXPECT_EQ(host_->exit_code(), 5);
	EXPECT_EQ(node->physics_calls, 1);
	EXPECT_EQ(node->process_calls, 1) << "the frame in which quit was asked runs to its end";
}

} // namespace
