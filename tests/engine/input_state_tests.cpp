// The Input singleton: which actions are held, and in which frames they
// count as just pressed or just released.

#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

// What the action looked like to a node in each frame it ran in.
class ActionWatcher : public Node {
	GDCLASS(ActionWatcher, Node)

protected:
	static void _bind_methods() {}

public:
	// One record per step, so a full frame gives two: physics first, then process. The tests fill
	// it with brace lists, so the field order matters, and the defaulted comparison lets whole
	// vectors be compared.
	struct Seen {
		bool physics;
		bool pressed;
		bool just_pressed;
		bool just_released;
		bool operator==(const Seen &) const = default;
	};
	StringName action;
	std::vector<Seen> seen;
	// Counts events that reach the node through the tree, whether or not they changed an action.
	int inputs = 0;

	// Reads the state during the step itself, because the just-pressed and just-released answers
	// depend on the frame in which they are asked.
	void look(bool p_physics) {
		const Input *input = Input::get_singleton();
		seen.push_back(Seen{ p_physics, input->is_action_pressed(action), input->is_action_just_pressed(action),
				input->is_action_just_released(action) });
	}
	void _physics_process(double) override { look(true); }
	void _process(double) override { look(false); }
	void _input(const Ref<InputEvent> &) override { ++inputs; }
};

// Builds both the events bound in the input map and the ones the tests send. A bound event has
// pressed set to false, yet presses and releases of that key both match it.
Ref<InputEventKey> key(Key p_physical, bool p_pressed, bool p_shift = false) {
	Ref<InputEventKey> event;
	event.instantiate();
	event->set_physical_keycode(p_physical);
	event->set_pressed(p_pressed);
	event->set_shift_pressed(p_shift);
	return event;
}

// Names the action directly, so it needs no key binding to press or release it.
Ref<InputEventAction> action(const char *p_name, bool p_pressed) {
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action(p_name);
	event->set_pressed(p_pressed);
	return event;
}

class InputStateTest : public qv_test::EngineTest {
protected:
	static void SetUpTestSuite() {
		// The initialiser of a static runs once per process, so repeating the suite does not
		// register the class again.
		static const bool registered = (ClassDB::register_class<ActionWatcher>(), true);
		(void)registered;
	}

	// Taken before SetUp runs and still used after the last test replaces the host, so it relies
	// on the singleton outliving an engine run.
	Input *input_ = Input::get_singleton();
	ActionWatcher *watcher_ = nullptr;

	void SetUp() override {
		EngineTest::SetUp();
		InputMap *map = InputMap::get_singleton();
		map->add_action("ui_up");
		// Two keys are bound to one action so that a test can release one while the other still
		// holds it.
		map->action_add_event("ui_up", key(KEY_UP, false));
		map->action_add_event("ui_up", key(KEY_W, false));
		map->add_action("primary_skill");
		map->action_add_event("primary_skill", key(KEY_SPACE, false));
		watcher_ = memnew(ActionWatcher);
		watcher_->action = "ui_up";
		watcher_->set_process(true);
		watcher_->set_physics_process(true);
		watcher_->set_process_input(true);
		root()->add_child(watcher_);
	}

	// What the watcher saw in the next frame: its physics step, then its process frame.
	std::vector<ActionWatcher::Seen> next_frame(const char *p_action) {
		// Set before the frame runs, since the watcher reads it in both steps. Events have to be
		// parsed before this call to show up in the result, and clearing the list keeps out
		// records of earlier frames.
		watcher_->action = p_action;
		watcher_->seen.clear();
		frames(1);
		return watcher_->seen;
	}
};

using Seen = ActionWatcher::Seen;

TEST_F(InputStateTest, AnActionIsHeldWhileAnyOfItsKeysIs) {
	input_->parse_input_event(key(KEY_W, true));
	EXPECT_FALSE(input_->is_action_pressed("ui_up")) << "events wait for the next frame";
	frames(1);
	EXPECT_TRUE(input_->is_action_pressed("ui_up"));
	// Both events are handled in the same frame: one key goes down and the other comes up, and the
	// action stays held throughout.
	input_->parse_input_event(key(KEY_UP, true));
	input_->parse_input_event(key(KEY_W, false));
	frames(1);
	EXPECT_TRUE(input_->is_action_pressed("ui_up")) << "the other key still holds it";
	input_->parse_input_event(key(KEY_UP, false));
	frames(1);
	EXPECT_FALSE(input_->is_action_pressed("ui_up"));
	EXPECT_FALSE(input_->is_action_pressed("primary_skill"));
	// Two presses and two releases were parsed, so the watcher received four events.
	EXPECT_EQ(watcher_->inputs, 4) << "each event went on to the tree's input";
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(InputStateTest, JustPressedAndJustReleasedHoldInTheFrameAfterTheChange) {
	const Seen idle{ false, false, false, false };
	const Seen idle_physics{ true, false, false, false };
	input_->parse_input_event(key(KEY_SPACE, true));
	// The fields are physics, pressed, just pressed and just released. The press shows as new in
	// both steps of the first frame, and in the second frame only the held state is left.
	EXPECT_EQ(next_frame("primary_skill"), (std::vector<Seen>{ { true, true, true, false }, { false, true, true, false } }));
	EXPECT_EQ(next_frame("primary_skill"), (std::vector<Seen>{ { true, true, false, false }, { false, true, false, false } }));
	input_->parse_input_event(key(KEY_SPACE, false));
	EXPECT_EQ(next_frame("primary_skill"), (std::vector<Seen>{ { true, false, false, true }, { false, false, false, true } }));
	EXPECT_EQ(next_frame("primary_skill"), (std::vector<Seen>{ idle_physics, idle }));

	// A tap between two frames: pressed and released in the same one.
	input_->parse_input_event(action("primary_skill", true));
	input_->parse_input_event(action("primary_skill", false));
	// By the time a node looks, the action is up again, so pressed is false while both just flags
	// are true. That way a short tap is not lost.
	EXPECT_EQ(next_frame("primary_skill"), (std::vector<Seen>{ { true, false, true, true }, { false, false, true, true } }));
	EXPECT_EQ(next_frame("primary_skill"), (std::vector<Seen>{ idle_physics, idle }));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(InputStateTest, OnlyEventsParsedByInputChangeTheActions) {
	// Goes straight to the viewport: the watcher's _input receives it, but the Input singleton's
	// actions do not change.
	root()->push_input(key(KEY_W, true));
	frames(1);
	EXPECT_EQ(watcher_->inputs, 1);
	EXPECT_FALSE(input_->is_action_pressed("ui_up")) << "an event pushed into a viewport leaves the actions alone";

	input_->parse_input_event(action("ui_up", true));
	frames(1);
	EXPECT_TRUE(input_->is_action_pressed("ui_up")) << "an action event presses its action";
	// The parsed action event reached the tree as well, making two with the pushed key.
	EXPECT_EQ(watcher_->inputs, 2);
}

TEST_F(InputStateTest, ExactMatchesAndUnknownActions) {
	// Pressed with shift, while the binding has no modifier. The default query accepts that and
	// the exact one does not.
	input_->parse_input_event(key(KEY_SPACE, true, true));
	frames(1);
	EXPECT_TRUE(input_->is_action_pressed("primary_skill")) << "extra modifiers still press the action";
	EXPECT_FALSE(input_->is_action_pressed("primary_skill", true)) << "but not exactly";
	// Released and pressed again without shift, which makes the new press an exact match.
	input_->parse_input_event(key(KEY_SPACE, false));
	input_->parse_input_event(key(KEY_SPACE, true));
	frames(1);
	EXPECT_TRUE(input_->is_action_pressed("primary_skill", true));
	EXPECT_TRUE(standin::take_engine_errors().empty());

	EXPECT_FALSE(input_->is_action_pressed("fly"));
	EXPECT_FALSE(input_->is_action_just_released("fly"));
	EXPECT_EQ(standin::take_engine_errors().size(), 2u) << "an unknown action is an engine error";
}

TEST_F(InputStateTest, ANewEngineRunStartsWithNothingHeld) {
	input_->parse_input_event(key(KEY_W, true));
	frames(1);
	// Left in the queue on purpose: W is already held and UP has not been handled when the run
	// ends, so both kinds of leftover state exist.
	input_->parse_input_event(key(KEY_UP, true));
	// Resetting first destroys the old host before the new one is constructed; plain assignment
	// would build the new one while the old still existed. The watcher goes with the old tree and
	// must not be used after this.
	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	InputMap::get_singleton()->add_action("ui_up");
	// UP is bound again so that a queued press surviving the restart would show as a held action.
	InputMap::get_singleton()->action_add_event("ui_up", key(KEY_UP, false));
	frames(1);
	EXPECT_FALSE(input_->is_action_pressed("ui_up")) << "neither the held key nor the queued one is left";
}

} // namespace
