/*
 * Checks the path of an input event: matching it against named actions, handing it to the nodes'
 * _input, and picking the 2D shape under a touch. Events are built by small helpers and pushed
 * into the root viewport. Probes write their names into a list owned by the test, which gives the
 * order of delivery, and a recorder keeps what an area emits. Delivery to _input happens during
 * the push, while picking waits for the next physics frame, so the picking tests run a frame
 * before they look. An event that a probe marks as handled goes no further on either path.
 */
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

#include <godot_cpp/classes/area2d.hpp>
#include <godot_cpp/classes/collision_shape2d.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/rectangle_shape2d.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/sprite2d.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace godot;

namespace {

// Notes every event its _input sees, and marks it handled when asked to.
class InputProbe : public Node {
	GDCLASS(InputProbe, Node)

protected:
	static void _bind_methods() {}

public:
	// Points to a vector owned by the test. It has to be set before the first event arrives,
	// because _input uses it unchecked.
	std::vector<std::string> *order = nullptr;
	bool handle = false;

	// The name is noted before the event is marked as handled, so the probe that stops an event is
	// the last one in the list.
	void _input(const Ref<InputEvent> &) override {
		order->push_back(std::string(String(get_name()).utf8().get_data()));
		if (handle) {
			get_tree()->get_root()->set_input_as_handled();
		}
	}
};

// Records the "input_event" emissions of an object.
class PickRecorder : public Node {
	GDCLASS(PickRecorder, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_input_event", "viewport", "event", "shape_idx"), &PickRecorder::on_input_event);
	}

public:
	// The Ref keeps the event alive for later checks, while the viewport is a bare pointer that is
	// just compared with root().
	struct Pick {
		const Node *viewport;
		Ref<InputEvent> event;
		int64_t shape_idx;
	};
	std::vector<Pick> picks;

	void on_input_event(const Node *p_viewport, const Ref<InputEvent> &p_event, int64_t p_shape_idx) {
		picks.push_back(Pick{ p_viewport, p_event, p_shape_idx });
	}
};

// Sets the physical key code and leaves the ordinary key code at its default, so a match in these
// tests has to come from the physical one.
Ref<InputEventKey> key(Key p_physical, bool p_pressed, bool p_echo = false, bool p_shift = false) {
	Ref<InputEventKey> event;
	event.instantiate();
	if (event.is_null()) {
		// ASSERT macros can't be used in a function that returns a value, so the failure is noted
		// and the null reference goes back to the caller.
		ADD_FAILURE() << "no key event";
		return event;
	}
	event->set_physical_keycode(p_physical);
	event->set_pressed(p_pressed);
	event->set_echo(p_echo);
	event->set_shift_pressed(p_shift);
	return event;
}

Ref<InputEventScreenTouch> touch(float p_x, float p_y, bool p_pressed = true) {
	Ref<InputEventScreenTouch> event;
	event.instantiate();
	event->set_position(Vector2(p_x, p_y));
	event->set_pressed(p_pressed);
	return event;
}

// Looks for a part of the message, so any text the engine puts around it does not matter.
bool has_error(const std::vector<std::string> &p_errors, const std::string &p_text) {
	for (const std::string &error : p_errors) {
		if (error.find(p_text) != std::string::npos) {
			return true;
		}
	}
	return false;
}

class InputTest : public qv_test::EngineTest {
protected:
	static void SetUpTestSuite() {
		// PickingTest inherits this function and the test framework calls it once per suite. The
		// static local makes the registration run once for the whole process.
		static const bool registered = [] {
			ClassDB::register_class<InputProbe>();
			ClassDB::register_class<PickRecorder>();
			return true;
		}();
		(void)registered;
	}
};

TEST_F(InputTest, AKeyEventIsTheActionOfItsBoundKey) {
	InputMap *map = InputMap::get_singleton();
	map->add_action("talk");
	// The binding is made from an event that is not pressed, and both presses and releases match
	// it, so the pressed state of the bound event plays no part.
	map->action_add_event("talk", key(KEY_V, false));

	struct Case {
		const char *what;
		Ref<InputEvent> event;
		// With exact set, the modifier keys must agree with the binding. The binding has no shift,
		// so the same shifted press matches loosely and fails exactly.
		bool exact;
		bool pressed;
		// The answer when echoes are allowed. It differs from the plain answer in the echo row,
		// where the key is held and repeats.
		bool pressed_with_echo;
		bool released;
	};
	Ref<InputEventAction> action_pressed;
	action_pressed.instantiate();
	action_pressed->set_action("talk");
	action_pressed->set_pressed(true);
	Ref<InputEventAction> other_action;
	other_action.instantiate();
	other_action->set_action("other");
	other_action->set_pressed(true);
	const Case cases[] = {
		{ "press", key(KEY_V, true), false, true, true, false },
		{ "echo", key(KEY_V, true, true), false, false, true, false },
		{ "release", key(KEY_V, false), false, false, false, true },
		{ "another key", key(KEY_B, true), false, false, false, false },
		{ "with shift", key(KEY_V, true, false, true), false, true, true, false },
		{ "with shift, exact", key(KEY_V, true, false, true), true, false, false, false },
		{ "action event", action_pressed, false, true, true, false },
		{ "another action's event", other_action, false, false, false, false },
		{ "touch", touch(1, 1), false, false, false, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.event->is_action_pressed("talk", false, c.exact), c.pressed) << c.what;
		EXPECT_EQ(c.event->is_action_pressed("talk", true, c.exact), c.pressed_with_echo) << c.what;
		EXPECT_EQ(c.event->is_action_released("talk", c.exact), c.released) << c.what;
	}
	EXPECT_TRUE(standin::take_engine_errors().empty());

	// An action that does not exist is never matched, with the engine's error.
	EXPECT_FALSE(key(KEY_V, true)->is_action_pressed("missing"));
	// The list was emptied by the check before, so an error found here comes from the lookup of
	// the unknown action.
	EXPECT_TRUE(has_error(standin::take_engine_errors(), "The InputMap action \"missing\" doesn't exist."));
}

TEST_F(InputTest, EachEngineRunStartsWithoutActions) {
	InputMap::get_singleton()->add_action("leftover");
	// The old host is destroyed before the new one is built. Assigning a new host directly would
	// build it while the old one still existed.
	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	EXPECT_FALSE(InputMap::get_singleton()->has_action("leftover"));
}

TEST_F(InputTest, ActionsAreReadFromTheProjectFileNotation) {
	// The key entry has keycode 0 and physical_keycode 86, and a press of KEY_V matches it, so the
	// physical code decides. The second entry is of another event type and must neither fail the
	// reading nor note an error.
	const std::string value = R"({
"deadzone": 0.5,
"events": [Object(InputEventKey,"resource_local_to_scene":false,"device":-1,"shift_pressed":false,"pressed":false,"keycode":0,"physical_keycode":86,"key_label":0,"unicode":118,"echo":false,"script":null)
, Object(InputEventJoypadButton,"button_index":0,"script":null)
]
})";
	std::string error;
	ASSERT_TRUE(standin::add_input_action("voice_chat", value, &error)) << error;
	EXPECT_TRUE(key(KEY_V, true)->is_action_pressed("voice_chat"));
	EXPECT_FALSE(key(KEY_A, true)->is_action_pressed("voice_chat"));
	EXPECT_TRUE(standin::take_engine_errors().empty());

	// Three ways to be wrong: events that are no array, an object without the comma after its
	// class name, and a value that is no dictionary.
	for (const char *broken : { "{ \"events\": 7 }", "{ \"events\": [Object(InputEventKey \"pressed\":false)] }", "[]" }) {
		EXPECT_FALSE(standin::add_input_action("broken", broken, &error)) << broken;
		EXPECT_NE(error.find("Invalid input action 'broken'"), std::string::npos) << error;
		// A value that can't be read leaves no half-made action behind.
		EXPECT_FALSE(InputMap::get_singleton()->has_action("broken")) << broken;
	}
}

TEST_F(InputTest, InputGoesToTheLastNodeFirstUntilOneHandlesIt) {
	std::vector<std::string> order;
	auto *first = memnew(InputProbe);
	first->set_name("First");
	auto *second = memnew(InputProbe);
	second->set_name("Second");
	auto *child = memnew(InputProbe);
	child->set_name("Child");
	auto *deaf = memnew(InputProbe);
	deaf->set_name("Deaf");
	for (InputProbe *probe : { first, second, child, deaf }) {
		probe->order = &order;
	}
	root()->add_child(first);
	first->add_child(child);
	root()->add_child(second);
	root()->add_child(deaf);
	// Overriding _input switches input processing on at ready.
	EXPECT_TRUE(first->is_processing_input());
	// This has to come after the node entered the tree, because becoming ready is what switches
	// input processing on and would undo an earlier call.
	deaf->set_process_input(false);

	root()->push_input(key(KEY_V, true));
	// In tree order the nodes are First, Child, Second, Deaf. Input runs through them backwards,
	// so a child gets it before its parent, and Deaf is passed over.
	EXPECT_EQ(order, (std::vector<std::string>{ "Second", "Child", "First" }));
	EXPECT_FALSE(root()->is_input_handled());

	order.clear();
	child->handle = true;
	root()->push_input(key(KEY_V, false));
	// Child handles the event, so its parent First, which would be next, does not see it.
	EXPECT_EQ(order, (std::vector<std::string>{ "Second", "Child" }));
	EXPECT_TRUE(root()->is_input_handled());
}

class PickingTest : public InputTest {
protected:
	Area2D *area = nullptr;
	PickRecorder *recorder = nullptr;
	// Shapes in the order they are added to the area, so the position in this array is also the
	// shape index that a pick reports.
	CollisionShape2D *shapes[2] = {};

	// An area at (100, 50) under a control at (10, 10), scaled by 2, with two
	// 20 x 10 rectangles: one on its origin, one 30 units to its right.
	void SetUp() override {
		InputTest::SetUp();
		auto *bar = memnew(Control);
		bar->set_position(Vector2(10, 10));
		root()->add_child(bar);
		area = memnew(Area2D);
		area->set_position(Vector2(100, 50));
		area->set_scale(Vector2(2, 2));
		for (int i = 0; i < 2; ++i) {
			Ref<RectangleShape2D> rectangle;
			rectangle.instantiate();
			rectangle->set_size(Vector2(20, 10));
			shapes[i] = memnew(CollisionShape2D);
			shapes[i]->set_shape(rectangle);
			// The area's scale applies to the offset as well: 30 units become 60, so the second
			// centre lies at x = 10 + 100 + 60 = 170 and y = 10 + 50 = 60.
			shapes[i]->set_position(Vector2(30.0f * i, 0));
			area->add_child(shapes[i]);
		}
		bar->add_child(area);
		recorder = memnew(PickRecorder);
		root()->add_child(recorder);
		ASSERT_EQ(area->connect("input_event", Callable(recorder, "on_input_event")), OK);
	}

	// Pushes a touch at the canvas point and runs one frame; the shape indices
	// that received it.
	std::vector<int64_t> picks_at(float p_x, float p_y) {
		// Picks of an earlier touch are dropped, so the result belongs to this touch alone.
		recorder->picks.clear();
		root()->push_input(touch(p_x, p_y));
		std::vector<int64_t> indices;
		// Pushing the touch does not emit anything by itself. The signal comes in the physics step
		// of this frame.
		frames(1);
		for (const PickRecorder::Pick &pick : recorder->picks) {
			indices.push_back(pick.shape_idx);
		}
		return indices;
	}
};

TEST_F(PickingTest, ATouchOnAShapeReachesItsObjectAtTheNextPhysicsFrame) {
	const Ref<InputEventScreenTouch> event = touch(110, 60);
	root()->push_input(event);
	EXPECT_TRUE(recorder->picks.empty());
	frames(1);
	ASSERT_EQ(recorder->picks.size(), 1u);
	EXPECT_EQ(recorder->picks[0].viewport, root());
	// Comparing the references checks that the handler gets the very event that was pushed, in
	// place of a copy.
	EXPECT_EQ(recorder->picks[0].event, event);
	EXPECT_EQ(recorder->picks[0].shape_idx, 0);
	// A second frame without new input shows that the touch is used up after one delivery.
	frames(1);
	EXPECT_EQ(recorder->picks.size(), 1u);
}

TEST_F(PickingTest, OnlyThePointsInsideAShapeInCanvasSpacePick) {
	// The first rectangle spans x 90..130 and y 50..70 on the canvas, the
	// second x 150..190.
	struct Case {
		float x, y;
		std::vector<int64_t> shapes;
	};
	// The points lie one unit inside or outside an edge. At (85, 45), leaving out the parent's
	// (10, 10) would put the first rectangle at x 80..120 and y 40..60, which contains the point.
	const Case cases[] = {
		{ 110, 60, { 0 } },
		{ 91, 51, { 0 } },
		{ 129, 69, { 0 } },
		{ 170, 60, { 1 } },
		{ 89, 60, {} },
		{ 110, 71, {} },
		{ 140, 60, {} },
		{ 85, 45, {} }, // inside, were the parent's offset left out
	};
	for (const Case &c : cases) {
		EXPECT_EQ(picks_at(c.x, c.y), c.shapes) << c.x << ", " << c.y;
	}
	// Turned a quarter clockwise, the second rectangle stands 60 below the
	// area's origin (110, 60), 20 wide and 40 high.
	area->set_rotation(static_cast<float>(M_PI / 2));
	// The turned rectangle is centred on (110, 120) and covers x 100..120 and y 100..140. The
	// first two points are inside, (125, 120) is past its right side, and (170, 60) is where it
	// was before the turn.
	EXPECT_EQ(picks_at(110, 139), (std::vector<int64_t>{ 1 }));
	EXPECT_EQ(picks_at(119, 101), (std::vector<int64_t>{ 1 }));
	EXPECT_TRUE(picks_at(125, 120).empty());
	EXPECT_TRUE(picks_at(170, 60).empty());
}

TEST_F(PickingTest, NothingPicksWhatIsNotPickableDisabledOrHandled) {
	// Each obstacle is put in place, tested and taken away again, so an empty result has one cause
	// at a time.
	area->set_pickable(false);
	EXPECT_TRUE(picks_at(110, 60).empty());
	area->set_pickable(true);

	shapes[0]->set_disabled(true);
	EXPECT_TRUE(picks_at(110, 60).empty());
	// Disabling the first shape does not renumber the second, which is still reported as 1.
	EXPECT_EQ(picks_at(170, 60), (std::vector<int64_t>{ 1 }));
	shapes[0]->set_disabled(false);

	std::vector<std::string> order;
	auto *handler = memnew(InputProbe);
	handler->order = &order;
	handler->handle = true;
	root()->add_child(handler);
	EXPECT_TRUE(picks_at(110, 60).empty());
	// The probe did receive the touch, so the empty result above comes from its handling and not
	// from an event that got lost.
	EXPECT_EQ(order.size(), 1u);
	handler->queue_free();
	// queue_free takes effect during a frame. Without this one the probe would swallow the touches
	// that follow.
	frames(1);

	root()->set_physics_object_picking(false);
	EXPECT_TRUE(picks_at(110, 60).empty());
	root()->set_physics_object_picking(true);
	// A key is never picked.
	root()->push_input(key(KEY_V, true));
	frames(1);
	// The last picks_at left the list empty, so an entry here could come from the key alone.
	EXPECT_TRUE(recorder->picks.empty());
	// The sentinel: the same touch with nothing in the way is picked.
	EXPECT_EQ(picks_at(110, 60), (std::vector<int64_t>{ 0 }));
}

TEST_F(InputTest, TwoDimensionalNodesTakeTheirPropertiesFromAScene) {
	qv_test::TempDir project("qv-input-scene");
	project.write("Toggle.tscn", R"([gd_scene load_steps=2 format=3]

[sub_resource type="RectangleShape2D" id="RectangleShape2D_1"]
size = Vector2(64, 32)

[node name="Toggle" type="Area2D"]
position = Vector2(5, 6)
rotation = 0.5
scale = Vector2(2, 3)
input_pickable = false

[node name="Shape" type="CollisionShape2D" parent="."]
shape = SubResource("RectangleShape2D_1")
disabled = true

[node name="Sprite" type="Sprite2D" parent="."]
)");
	standin::set_resource_dir(project.path().string());
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load("res://Toggle.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *node = scene->instantiate();
	root()->add_child(node);
	auto *toggle = Object::cast_to<Area2D>(node);
	ASSERT_NE(toggle, nullptr);
	EXPECT_EQ(toggle->get_position(), Vector2(5, 6));
	EXPECT_FLOAT_EQ(toggle->get_rotation(), 0.5f);
	EXPECT_EQ(toggle->get_scale(), Vector2(2, 3));
	EXPECT_FALSE(toggle->is_pickable());
	auto *shape = toggle->get_node<CollisionShape2D>("Shape");
	ASSERT_NE(shape, nullptr);
	EXPECT_TRUE(shape->is_disabled());
	// The getter returns the general shape type. The cast gives null for another kind, which the
	// next line turns into a failure before the size is read.
	const Ref<RectangleShape2D> rectangle(Object::cast_to<RectangleShape2D>(shape->get_shape().ptr()));
	ASSERT_TRUE(rectangle.is_valid());
	EXPECT_EQ(rectangle->get_size(), Vector2(64, 32));
	auto *sprite = toggle->get_node<Sprite2D>("Sprite");
	ASSERT_NE(sprite, nullptr);
	EXPECT_TRUE(sprite->get_texture().is_null());
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

} // namespace
