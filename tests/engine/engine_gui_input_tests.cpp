#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/area2d.hpp>
#include <godot_cpp/classes/canvas_layer.hpp>
#include <godot_cpp/classes/collision_shape2d.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_mouse_button.hpp>
#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/rectangle_shape2d.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/math.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/text.hpp>
#include <standin/window_size.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

// What "gui_input" brought to the controls, in order: the control's name and
// the event as it arrived there.
class GuiLog : public Node {
	GDCLASS(GuiLog, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_gui_input", "event", "control"), &GuiLog::on_gui_input);
		ClassDB::bind_method(D_METHOD("on_size_changed"), &GuiLog::on_size_changed);
		ClassDB::bind_method(D_METHOD("on_input_event", "viewport", "event", "shape_idx"), &GuiLog::on_input_event);
	}

public:
	struct Entry {
		std::string control;
		Ref<InputEvent> event;
	};
	std::vector<Entry> entries;
	int size_changes = 0;
	int picks = 0;
	// Marks the input handled when this control receives it.
	std::string handle_at;

	void on_gui_input(const Ref<InputEvent> &p_event, const String &p_control) {
		entries.push_back(Entry{ p_control.utf8().get_data(), p_event });
		if (handle_at == entries.back().control) {
			get_viewport()->set_input_as_handled();
		}
	}
	void on_size_changed() { ++size_changes; }
	void on_input_event(Node *, const Ref<InputEvent> &p_event, int64_t) {
		++picks;
		picked.push_back(standin::utf8(p_event->get_class()));
	}
	std::vector<std::string> picked; // the classes of the picked events

	std::vector<std::string> names() const {
		std::vector<std::string> out;
		for (const Entry &entry : entries) {
			out.push_back(entry.control);
		}
		return out;
	}
};

// Sees every event in _input first; takes the drags when told to.
class InputTaker : public Node {
	GDCLASS(InputTaker, Node)

protected:
	static void _bind_methods() {}

public:
	int seen = 0;
	bool take_drags = false;

	void _input(const Ref<InputEvent> &p_event) override {
		++seen;
		if (take_drags && Object::cast_to<InputEventScreenDrag>(p_event.ptr()) != nullptr) {
			get_viewport()->set_input_as_handled();
		}
	}
};

Ref<InputEventScreenTouch> touch(int32_t p_index, const Vector2 &p_position, bool p_pressed) {
	Ref<InputEventScreenTouch> event;
	event.instantiate();
	event->set_index(p_index);
	event->set_position(p_position);
	event->set_pressed(p_pressed);
	return event;
}

Ref<InputEventScreenDrag> drag(int32_t p_index, const Vector2 &p_position, const Vector2 &p_relative) {
	Ref<InputEventScreenDrag> event;
	event.instantiate();
	event->set_index(p_index);
	event->set_position(p_position);
	event->set_relative(p_relative);
	event->set_velocity(p_relative * 60);
	return event;
}

Vector2 position_of(const Ref<InputEvent> &p_event) {
	if (const auto *t = Object::cast_to<InputEventScreenTouch>(p_event.ptr()); t != nullptr) {
		return t->get_position();
	}
	if (const auto *d = Object::cast_to<InputEventScreenDrag>(p_event.ptr()); d != nullptr) {
		return d->get_position();
	}
	ADD_FAILURE() << "not a touch or a drag";
	return Vector2();
}

// The controls of each test, under the root:
//
//   Back     (0, 0) 400x400, STOP
//   Panel    (100, 100) 200x200, PASS
//     Button (50, 50) 100x100, STOP, child of Panel
//       Glass(0, 0) 100x100, IGNORE, child of Button
//   Front    (250, 250) 100x100, STOP, after Back and Panel
class GuiInputTest : public qv_test::EngineTest {
protected:
	GuiLog *log = nullptr;
	Control *back = nullptr;
	Control *panel = nullptr;
	Control *button = nullptr;
	Control *glass = nullptr;
	Control *front = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_class<GuiLog>();
		ClassDB::register_class<InputTaker>();
	}

	Control *add(Node *p_parent, const char *p_name, const Vector2 &p_position, const Vector2 &p_size,
			Control::MouseFilter p_filter) {
		auto *control = memnew(Control);
		control->set_name(p_name);
		control->set_position(p_position);
		control->set_size(p_size);
		control->set_mouse_filter(p_filter);
		p_parent->add_child(control);
		EXPECT_EQ(control->connect("gui_input", Callable(log, "on_gui_input").bind(String(p_name))), OK);
		return control;
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		log = memnew(GuiLog);
		root()->add_child(log);
		back = add(root(), "Back", Vector2(0, 0), Vector2(400, 400), Control::MOUSE_FILTER_STOP);
		panel = add(root(), "Panel", Vector2(100, 100), Vector2(200, 200), Control::MOUSE_FILTER_PASS);
		button = add(panel, "Button", Vector2(50, 50), Vector2(100, 100), Control::MOUSE_FILTER_STOP);
		glass = add(button, "Glass", Vector2(0, 0), Vector2(100, 100), Control::MOUSE_FILTER_IGNORE);
		front = add(root(), "Front", Vector2(250, 250), Vector2(100, 100), Control::MOUSE_FILTER_STOP);
	}

	void push(const Ref<InputEvent> &p_event) { root()->push_input(p_event); }

	// An area over the whole window whose picked events the log counts.
	void add_picked_area() {
		auto *area = memnew(Area2D);
		auto *shape_owner = memnew(CollisionShape2D);
		auto *shape = memnew(RectangleShape2D);
		shape->set_size(Vector2(2000, 2000));
		shape_owner->set_shape(Ref<RectangleShape2D>(shape));
		area->add_child(shape_owner);
		root()->add_child(area);
		ASSERT_EQ(area->connect("input_event", Callable(log, "on_input_event")), OK);
	}
};

TEST(ScreenDrag, PropertiesAsInTheBindingsAndAWindowEvent) {
	Ref<InputEventScreenDrag> event;
	event.instantiate();
	event->set("index", 3);
	event->set("position", Vector2(1, 2));
	event->set("relative", Vector2(-3, 4));
	event->set("velocity", Vector2(50, -60));
	EXPECT_EQ(event->get_index(), 3);
	EXPECT_EQ(event->get_position(), Vector2(1, 2));
	EXPECT_EQ(event->get_relative(), Vector2(-3, 4));
	EXPECT_EQ(event->get_velocity(), Vector2(50, -60));
	EXPECT_FALSE(event->is_pressed());
	EXPECT_TRUE(ClassDB::is_parent_class("InputEventScreenDrag", "InputEventFromWindow"));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The topmost control under the touch receives it: a later sibling before an
// earlier one, a child before its parent; IGNORE is passed over and hidden
// controls are not there. PASS goes on to the parent chain, STOP ends it.
TEST_F(GuiInputTest, ATouchGoesToTheTopmostControlUnderItAndUpItsChainByTheFilters) {
	struct Case {
		const char *name;
		Vector2 point;
		std::vector<std::string> reached;
	};
	const Case cases[] = {
		{ "only the back", Vector2(20, 20), { "Back" } },
		{ "the panel passes to nothing above it", Vector2(110, 110), { "Panel" } },
		{ "the button stops; the glass over it is ignored", Vector2(160, 160), { "Button" } },
		{ "the front sibling over the button", Vector2(260, 260), { "Front" } },
		{ "outside every control", Vector2(500, 20), {} },
		{ "the right edge is outside", Vector2(400, 20), {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		log->entries.clear();
		push(touch(0, c.point, true));
		push(touch(0, c.point, false));
		std::vector<std::string> expected;
		for (const std::string &name : c.reached) {
			expected.push_back(name);
			expected.push_back(name);
		}
		EXPECT_EQ(log->names(), expected);
	}

	log->entries.clear();
	button->set_mouse_filter(Control::MOUSE_FILTER_PASS);
	push(touch(0, Vector2(160, 160), true));
	EXPECT_EQ(log->names(), (std::vector<std::string>{ "Button", "Panel" })) << "the back is no parent";
	EXPECT_FALSE(root()->is_input_handled()) << "nothing stopped it";

	log->entries.clear();
	panel->set_visible(false);
	push(touch(1, Vector2(160, 160), true));
	EXPECT_EQ(log->names(), std::vector<std::string>{ "Back" }) << "a hidden parent hides its children";
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The handled state at the end of the walk decides what comes after the GUI:
// picking sees only a touch that no STOP control took.
TEST_F(GuiInputTest, AStoppedTouchIsHandledAndNeverPicked) {
	add_picked_area();

	push(touch(0, Vector2(20, 20), true)); // the back stops it
	EXPECT_TRUE(root()->is_input_handled());
	push(touch(1, Vector2(500, 20), true)); // no control there
	EXPECT_FALSE(root()->is_input_handled());
	frames(1);
	EXPECT_EQ(log->picks, 1);
	EXPECT_EQ(log->names(), std::vector<std::string>{ "Back" });
}

// Viewport::_process_picking (scene/main/viewport.cpp) takes mouse events
// as well as touches; Input::_parse_input_event_impl (core/input/input.cpp)
// with the default emulate_mouse_from_touch makes the first finger down the
// left mouse button, handled just before its touch, and its drags mouse
// motions. A later finger makes no mouse event.
TEST_F(GuiInputTest, PickingGetsMouseEventsAndThoseTheFirstFingerMakes) {
	add_picked_area();
	Input *input = Input::get_singleton();
	EXPECT_TRUE(input->is_emulating_mouse_from_touch()) << "the engine's default";

	const auto play = [&] {
		log->picked.clear();
		input->parse_input_event(touch(0, Vector2(500, 20), true));
		input->parse_input_event(touch(1, Vector2(520, 20), true));
		input->parse_input_event(drag(0, Vector2(510, 20), Vector2(10, 0)));
		input->parse_input_event(drag(1, Vector2(530, 20), Vector2(10, 0)));
		input->parse_input_event(touch(0, Vector2(510, 20), false));
		input->parse_input_event(touch(1, Vector2(530, 20), false));
		frames(1);
		return log->picked;
	};
	EXPECT_EQ(play(), (std::vector<std::string>{ "InputEventMouseButton", "InputEventScreenTouch", "InputEventScreenTouch",
							  "InputEventMouseMotion", "InputEventMouseButton", "InputEventScreenTouch",
							  "InputEventScreenTouch" }));
	input->set_emulate_mouse_from_touch(false);
	EXPECT_EQ(play(), (std::vector<std::string>{ "InputEventScreenTouch", "InputEventScreenTouch", "InputEventScreenTouch",
							  "InputEventScreenTouch" }));

	log->picked.clear();
	Ref<InputEventMouseButton> click;
	click.instantiate();
	click->set_button_index(MOUSE_BUTTON_LEFT);
	click->set_position(Vector2(600, 20));
	click->set_pressed(true);
	input->parse_input_event(click);
	frames(1);
	EXPECT_EQ(log->picked, std::vector<std::string>{ "InputEventMouseButton" }) << "a real mouse click";
	EXPECT_TRUE(log->entries.empty()) << "none of it under a control";
}

// Viewport::gui_find_control (scene/main/viewport.cpp): the GUI roots by
// canvas layer, then in tree order; the last is on top. A hidden layer
// hides its controls.
TEST_F(GuiInputTest, TheTopmostControlIsFoundByCanvasLayerThenTreeOrder) {
	const auto layer = [&](const char *p_name, int32_t p_layer) {
		auto *canvas = memnew(CanvasLayer);
		canvas->set_name(p_name);
		canvas->set_layer(p_layer);
		root()->add_child(canvas);
		return canvas;
	};
	CanvasLayer *high = layer("High", 2);
	CanvasLayer *low = layer("Low", 1);
	CanvasLayer *under = layer("Under", -1);
	add(high, "HighControl", Vector2(0, 0), Vector2(50, 50), Control::MOUSE_FILTER_STOP);
	add(low, "LowControl", Vector2(0, 0), Vector2(100, 100), Control::MOUSE_FILTER_STOP);
	add(under, "UnderControl", Vector2(250, 250), Vector2(200, 200), Control::MOUSE_FILTER_STOP);
	struct Case {
		const char *name;
		Vector2 point;
		std::string reached;
	};
	const Case cases[] = {
		{ "a higher layer earlier in the tree wins", Vector2(20, 20), "HighControl" },
		{ "a layer above the viewport's canvas", Vector2(70, 70), "LowControl" },
		{ "the viewport's canvas over a layer below it, later in the tree", Vector2(260, 260), "Front" },
		{ "the lower layer where nothing covers it", Vector2(420, 420), "UnderControl" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		log->entries.clear();
		push(touch(0, c.point, true));
		push(touch(0, c.point, false));
		ASSERT_FALSE(log->entries.empty());
		EXPECT_EQ(log->entries.front().control, c.reached);
	}
	high->set_visible(false);
	log->entries.clear();
	push(touch(0, Vector2(20, 20), true));
	ASSERT_FALSE(log->entries.empty());
	EXPECT_EQ(log->entries.front().control, "LowControl") << "a hidden layer hides its controls";
}

// The GUI comes after _input: what _input handled never reaches a control.
TEST_F(GuiInputTest, WhatInputHandledNeverReachesTheControls) {
	auto *taker = memnew(InputTaker);
	root()->add_child(taker);
	taker->set_process_input(true);
	push(touch(0, Vector2(20, 20), true));
	push(drag(0, Vector2(30, 20), Vector2(10, 0)));
	taker->take_drags = true;
	push(drag(0, Vector2(40, 20), Vector2(10, 0)));
	EXPECT_EQ(taker->seen, 3);
	EXPECT_EQ(log->names(), (std::vector<std::string>{ "Back", "Back" }));
}

// A handler that marks the input handled ends the walk of a PASS control.
TEST_F(GuiInputTest, AHandlerThatHandlesTheInputEndsTheWalk) {
	button->set_mouse_filter(Control::MOUSE_FILTER_PASS);
	log->handle_at = "Button";
	push(touch(0, Vector2(160, 160), true));
	EXPECT_EQ(log->names(), std::vector<std::string>{ "Button" });
	EXPECT_TRUE(root()->is_input_handled());
}

// Each control sees the event in its own coordinates, as a copy of its own.
TEST_F(GuiInputTest, EachControlReceivesTheEventInItsOwnCoordinates) {
	button->set_mouse_filter(Control::MOUSE_FILTER_PASS);
	auto *mover = memnew(Node2D);
	mover->set_position(Vector2(1000, 0));
	mover->set_scale(Vector2(2, 2));
	root()->add_child(mover);
	Control *inner = add(mover, "Inner", Vector2(10, 10), Vector2(50, 50), Control::MOUSE_FILTER_STOP);

	const Ref<InputEventScreenTouch> press = touch(0, Vector2(160, 170), true);
	push(press);
	push(touch(1, Vector2(1040, 60), true)); // (20, 30) in the scaled canvas, (10, 20) in Inner
	ASSERT_EQ(log->names(), (std::vector<std::string>{ "Button", "Panel", "Inner" }));
	EXPECT_EQ(position_of(log->entries[0].event), Vector2(10, 20));
	EXPECT_EQ(position_of(log->entries[1].event), Vector2(60, 70));
	EXPECT_EQ(position_of(log->entries[2].event), Vector2(10, 20));
	EXPECT_NE(log->entries[0].event.ptr(), press.ptr());
	EXPECT_EQ(press->get_position(), Vector2(160, 170)) << "the pushed event is left as it was";
	EXPECT_EQ(inner->get_global_position(), Vector2(1020, 20));

	log->entries.clear();
	push(drag(1, Vector2(1060, 60), Vector2(20, 0)));
	ASSERT_EQ(log->names(), std::vector<std::string>{ "Inner" });
	const auto *moved = Object::cast_to<InputEventScreenDrag>(log->entries[0].event.ptr());
	ASSERT_NE(moved, nullptr);
	EXPECT_EQ(moved->get_position(), Vector2(20, 20));
	EXPECT_EQ(moved->get_relative(), Vector2(10, 0)) << "motion is scaled but not moved";
	EXPECT_EQ(moved->get_velocity(), Vector2(600, 0));
	EXPECT_EQ(moved->get_index(), 1);
}

// A drag and the release go to the control that received the press, wherever
// the finger is now; each touch index on its own. After the release a drag
// goes to the control under it.
TEST_F(GuiInputTest, DragsAndTheReleaseFollowTheControlThatTookThePress) {
	push(touch(0, Vector2(160, 160), true)); // the button
	push(touch(1, Vector2(20, 20), true)); // the back
	push(drag(0, Vector2(380, 20), Vector2(220, -140)));
	push(drag(1, Vector2(160, 160), Vector2(140, 140)));
	push(touch(0, Vector2(380, 20), false));
	push(drag(0, Vector2(270, 270), Vector2(0, 0)));
	push(drag(7, Vector2(20, 20), Vector2(0, 0))); // never pressed
	EXPECT_EQ(log->names(), (std::vector<std::string>{ "Button", "Back", "Button", "Back", "Button", "Front", "Back" }));
	EXPECT_EQ(position_of(log->entries[2].event), Vector2(230, -130)) << "outside the button, in its coordinates";
	const auto *release = Object::cast_to<InputEventScreenTouch>(log->entries[4].event.ptr());
	ASSERT_NE(release, nullptr);
	EXPECT_FALSE(release->is_pressed());

	// A release whose press found no control goes nowhere.
	log->entries.clear();
	push(touch(2, Vector2(900, 900), true));
	push(touch(2, Vector2(20, 20), false));
	EXPECT_TRUE(log->entries.empty());
	// The control of a press that was freed receives nothing more.
	push(touch(3, Vector2(260, 260), true));
	root()->remove_child(front);
	memdelete(front);
	front = nullptr;
	push(touch(3, Vector2(260, 260), false));
	EXPECT_EQ(log->names(), std::vector<std::string>{ "Front" });
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The defaults of the engine's widgets: text lets touches through, an image
// passes them on, other controls stop them.
TEST(GuiMouseFilter, WidgetDefaultsAndTheSceneProperty) {
	struct Case {
		const char *class_name;
		Control::MouseFilter filter;
	};
	for (const Case &c : { Case{ "Control", Control::MOUSE_FILTER_STOP }, Case{ "Label", Control::MOUSE_FILTER_IGNORE },
				 Case{ "TextureRect", Control::MOUSE_FILTER_PASS }, Case{ "Button", Control::MOUSE_FILTER_STOP } }) {
		SCOPED_TRACE(c.class_name);
		Object *object = ClassDB::instantiate(c.class_name);
		auto *control = Object::cast_to<Control>(object);
		ASSERT_NE(control, nullptr);
		EXPECT_EQ(control->get_mouse_filter(), c.filter);
		control->set("mouse_filter", 1);
		EXPECT_EQ(control->get_mouse_filter(), Control::MOUSE_FILTER_PASS);
		EXPECT_EQ(static_cast<int64_t>(control->get("mouse_filter")), 1);
		memdelete(object);
	}
}

// The global position runs through the parent canvas items and stops at the
// first parent that is not one.
TEST_F(GuiInputTest, GlobalPositionThroughTheParentCanvasItems) {
	EXPECT_EQ(glass->get_global_position(), Vector2(150, 150));
	glass->set_global_position(Vector2(170, 140));
	EXPECT_EQ(glass->get_position(), Vector2(20, -10));

	auto *turned = memnew(Node2D);
	turned->set_position(Vector2(10, 0));
	turned->set_rotation(static_cast<float>(Math_PI / 2));
	root()->add_child(turned);
	auto *child = memnew(Control);
	turned->add_child(child);
	child->set_position(Vector2(5, 0));
	EXPECT_NEAR(child->get_global_position().x, 10, 1e-5);
	EXPECT_NEAR(child->get_global_position().y, 5, 1e-5);
	child->set_global_position(Vector2(10, 7));
	EXPECT_NEAR(child->get_position().x, 7, 1e-5);
	EXPECT_NEAR(child->get_position().y, 0, 1e-5);

	auto *body = memnew(Node3D);
	root()->add_child(body);
	auto *marker = memnew(Control);
	body->add_child(marker);
	marker->set_global_position(Vector2(300, 200));
	EXPECT_EQ(marker->get_position(), Vector2(300, 200)) << "a 3D parent is no canvas item";
	EXPECT_EQ(marker->get_global_position(), Vector2(300, 200));
}

TEST(GuiTheme, FontSizeOverridesByNameOverTheFallback) {
	auto *label = memnew(Label);
	EXPECT_FALSE(label->has_theme_font_size_override("font_size"));
	EXPECT_EQ(label->get_theme_font_size("font_size"), 16);
	label->add_theme_font_size_override("font_size", 80);
	label->add_theme_font_size_override("outline_size", 4);
	label->add_theme_font_size_override("font_size", 72); // replaces
	EXPECT_TRUE(label->has_theme_font_size_override("font_size"));
	EXPECT_EQ(label->get_theme_font_size("font_size"), 72);
	EXPECT_EQ(label->get_theme_font_size("outline_size"), 4);
	EXPECT_FALSE(label->has_theme_color_override("font_size")) << "sizes and colours are apart";
	memdelete(label);
}

// The visible rectangle is the window's; a change of size, and only a
// change, emits "size_changed".
TEST_F(GuiInputTest, TheVisibleRectIsTheWindowAndAResizeIsSignalled) {
	EXPECT_EQ(root()->get_visible_rect(), Rect2(0, 0, 1152, 648));
	ASSERT_EQ(root()->connect("size_changed", Callable(log, "on_size_changed")), OK);
	standin::set_window_size(root(), 648, 1152);
	EXPECT_EQ(root()->get_visible_rect(), Rect2(0, 0, 648, 1152));
	EXPECT_EQ(log->size_changes, 1);
	standin::set_window_size(root(), 648, 1152);
	EXPECT_EQ(log->size_changes, 1);
	standin::set_window_size(root(), 1000, 1152);
	EXPECT_EQ(log->size_changes, 2);
	EXPECT_EQ(log->get_viewport(), root());
	Node *outside = memnew(Node);
	EXPECT_EQ(outside->get_viewport(), nullptr) << "outside a tree";
	memdelete(outside);
}

} // namespace
