/*
 * Checks widgets built directly in code: how ranges snap, clamp and signal, how controls store
 * size and rotation, how buttons and touches reach handlers, and how classes are registered. Tests
 * that watch signals connect a widget to a recorder node, act on the widget, then compare what the
 * recorder collected with the expected sequence. The fixture creates a fresh recorder under the
 * tree's root before each test. Widgets that stay outside the tree are deleted by the test that
 * made them.
 */
#include "registered_class.hpp"
#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/h_slider.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/progress_bar.hpp>
#include <godot_cpp/classes/range.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/gui_press.hpp>

#include <cmath>
#include <vector>

using namespace godot;

namespace {

// Records every "value_changed", "pressed" and "gui_input" it is sent.
class ValueRecorder : public Node {
	GDCLASS(ValueRecorder, Node)

protected:
	// The handlers are bound by name because the tests connect them through a Callable made of the
	// object and a method name, which is looked up among the bound methods.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_value_changed", "value"), &ValueRecorder::on_value_changed);
		ClassDB::bind_method(D_METHOD("on_pressed"), &ValueRecorder::on_pressed);
		ClassDB::bind_method(D_METHOD("on_gui_input", "event"), &ValueRecorder::on_gui_input);
	}

public:
	// Kept in order of arrival, so a test can compare the whole sequence and catch an extra,
	// missing or misplaced signal.
	std::vector<double> values;
	int presses = 0;
	// Storing references rather than raw pointers keeps each event alive after its sender has
	// dropped it.
	std::vector<Ref<InputEvent>> events;
	void on_value_changed(double p_value) { values.push_back(p_value); }
	void on_pressed() { ++presses; }
	void on_gui_input(const Ref<InputEvent> &p_event) { events.push_back(p_event); }
};

// Gives each test a recorder already in the tree, on top of the engine fixture it derives from.
class GuiTest : public qv_test::EngineTest {
protected:
	// Belongs to the tree once SetUp has added it to the root, so tests use it without deleting
	// it.
	ValueRecorder *recorder = nullptr;

	// Runs once before the first test of the suite. The class must be registered before SetUp
	// creates an instance of it.
	static void SetUpTestSuite() { ClassDB::register_class<ValueRecorder>(); }

	void SetUp() override {
		// The base fixture is set up first because the steps after it already use the engine and
		// its root node.
		qv_test::EngineTest::SetUp();
		recorder = memnew(ValueRecorder);
		root()->add_child(recorder);
	}

	void listen(Range *p_range) {
		// A fatal assertion in a helper leaves only the helper. If connecting fails, the failure
		// is recorded but the calling test still runs on.
		ASSERT_EQ(p_range->connect("value_changed", Callable(recorder, "on_value_changed")), OK);
	}
};

// The expected value is the minimum plus the nearest whole number of steps, then limited to the
// bounds. For 3.2 with minimum 0.5 and step 1, the distance 2.7 rounds to 3 steps, giving 3.5.
TEST_F(GuiTest, RangeSnapsToTheStepFromTheMinimumAndClamps) {
	struct Case {
		double min, max, step, set, expected;
	};
	const Case cases[] = {
		{ 0, 100, 1, 41.6, 42 },        // nearest step
		{ 0, 100, 1, 41.4, 41 },
		{ 0.5, 10, 1, 3.2, 3.5 },       // steps counted from the minimum
		{ 0, 100, 0, 41.6, 41.6 },      // no step: kept as it is
		{ 0, 1, 0.25, 0.6, 0.5 },
		{ 0, 100, 1, 250, 100 },        // clamped to the maximum
		{ -5, 5, 1, -9, -5 },           // and to the minimum
		{ 0, 10, 4, 11, 10 },           // 11 snaps to 12, then clamped
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "min " << c.min << " max " << c.max << " step " << c.step << " set " << c.set);
		auto *range = memnew(Range);
		range->set_min(c.min);
		range->set_max(c.max);
		range->set_step(c.step);
		// The value goes in last, so it is judged against the case's own bounds and step rather
		// than the defaults.
		range->set_value(c.set);
		EXPECT_NEAR(range->get_value(), c.expected, 1e-12);
		memdelete(range);
	}
}

TEST_F(GuiTest, RangeSignalsOnlyAChangedValue) {
	auto *range = memnew(Range);
	root()->add_child(range);
	listen(range);
	range->set_value(5);
	range->set_value(5.2); // snaps back to 5
	range->set_value(5);
	// NaN compares unequal to everything, itself included, so a bare test for a changed value
	// would let it through. It must neither signal nor replace the 5.
	range->set_value(std::nan(""));
	range->set_value(7);
	range->set_max(6); // the value follows the new maximum
	range->set_max(6);
	range->set_min(6.5); // the maximum follows the minimum, and the value both
	// Of the eight calls four signal: 5, 7, then 6 as the maximum drops, then 6.5 as the minimum
	// rises past it. The repeated, snapped-back and NaN calls leave no entry.
	EXPECT_EQ(recorder->values, (std::vector<double>{ 5, 7, 6, 6.5 }));
	EXPECT_DOUBLE_EQ(range->get_max(), 6.5);
}

TEST_F(GuiTest, ProgressBarStepsInHundredths) {
	auto *bar = memnew(ProgressBar);
	EXPECT_DOUBLE_EQ(bar->get_step(), 0.01);
	bar->set_max(1.0);
	bar->set_value(0.123);
	// 0.123 is 12.3 steps of 0.01, which rounds to 12.
	EXPECT_NEAR(bar->get_value(), 0.12, 1e-12);
	bar->set_value(1.5);
	EXPECT_DOUBLE_EQ(bar->get_value(), 1.0);
	memdelete(bar);
}

TEST_F(GuiTest, ControlSizeNeverFallsBelowZero) {
	auto *control = memnew(Control);
	control->set_size(Vector2(-1, 20));
	// Each axis is limited on its own: the negative width becomes 0 while the height of 20 stays.
	EXPECT_EQ(control->get_size(), Vector2(0, 20));
	control->set("size", Vector2(30, -5)); // as a scene sets it
	EXPECT_EQ(control->get_size(), Vector2(30, 0));
	memdelete(control);
}

TEST_F(GuiTest, ControlRotationInDegreesAndRadians) {
	auto *control = memnew(Control);
	control->set_rotation_degrees(90.0f);
	EXPECT_NEAR(control->get_rotation(), M_PI / 2, 1e-6);
	EXPECT_NEAR(control->get_rotation_degrees(), 90.0f, 1e-4);
	control->set_rotation(static_cast<float>(M_PI));
	EXPECT_NEAR(control->get_rotation_degrees(), 180.0f, 1e-4);
	control->set_rotation_degrees(725.0f); // not wrapped
	// 725 is two full turns plus 5 degrees, so a wrapped angle would read back as 5. The tolerance
	// is wider because single precision is coarser at this size.
	EXPECT_NEAR(control->get_rotation_degrees(), 725.0f, 1e-3);
	memdelete(control);
}

// The properties that scene files set, through Object::set as a scene loader
// sets them, read back through the class's own getters.
TEST_F(GuiTest, SceneFilePropertiesReachTheSetters) {
	auto *label = memnew(Label);
	label->set("text", "Loading");
	label->set("visible", false);
	label->set("position", Vector2(3, 4));
	label->set("size", Vector2(200, 40));
	label->set("rotation_degrees", 45.0);
	EXPECT_EQ(label->get_text(), String("Loading"));
	EXPECT_FALSE(label->is_visible());
	EXPECT_EQ(label->get_position(), Vector2(3, 4));
	EXPECT_EQ(label->get_size(), Vector2(200, 40));
	EXPECT_NEAR(label->get_rotation(), M_PI / 4, 1e-6);
	label->set("rotation", 1.0);
	// Both rotation properties share one angle: written as 1 radian, it reads back as about
	// 57.29578 degrees.
	EXPECT_NEAR(double(label->get("rotation_degrees")), 57.29578, 1e-3);

	auto *bar = memnew(ProgressBar);
	bar->set("max_value", 1); // an integer where a float is expected, as scenes may write it
	bar->set("value", 0.5);
	EXPECT_DOUBLE_EQ(bar->get_max(), 1.0);
	EXPECT_DOUBLE_EQ(bar->get_value(), 0.5);
	EXPECT_DOUBLE_EQ(double(bar->get("value")), 0.5);

	auto *timer = memnew(Timer);
	timer->set("wait_time", 0.3);
	timer->set("autostart", true);
	EXPECT_DOUBLE_EQ(timer->get_wait_time(), 0.3);
	EXPECT_TRUE(timer->has_autostart());

	auto *rect = memnew(TextureRect);
	EXPECT_TRUE(rect->get_texture().is_null());
	// An empty Variant must be accepted as no texture, without raising an engine error.
	rect->set("texture", Variant());
	EXPECT_TRUE(rect->get_texture().is_null());

	EXPECT_TRUE(standin::take_engine_errors().empty());
	// None of these nodes was added to the tree, so no parent frees them.
	for (Node *node : std::vector<Node *>{ label, bar, timer, rect }) {
		memdelete(node);
	}
}

TEST_F(GuiTest, SliderSnapsClampsAndSignalsOnlyChanges) {
	auto *slider = memnew(HSlider);
	root()->add_child(slider);
	// Listening starts before the bounds are set, so the final comparison also shows that setting
	// them signals nothing while the value stays 0.
	listen(slider);
	slider->set_min(0.0);
	slider->set_step(0.5);
	slider->set_max(2.5);
	struct Case {
		double set, expected;
	};
	const Case cases[] = {
		{ 1.0, 1.0 },
		{ 1.2, 1.0 },  // snaps back: no signal
		{ 1.3, 1.5 },
		{ 7.0, 2.5 },  // clamped to the maximum
		{ 2.6, 2.5 },  // clamped again: no signal
		{ -1.0, 0.0 }, // clamped to the minimum
	};
	for (const Case &c : cases) {
		slider->set_value(c.set);
		EXPECT_DOUBLE_EQ(slider->get_value(), c.expected) << "set " << c.set;
	}
	// Six calls give four signals. For example, 1.3 is 2.6 steps of 0.5 and rounds up to 1.5,
	// which differs from the 1.0 before it, while 2.6 is limited to the 2.5 already held.
	EXPECT_EQ(recorder->values, (std::vector<double>{ 1.0, 1.5, 2.5, 0.0 }));
}

TEST_F(GuiTest, ButtonPressEmitsPressedUnlessDisabled) {
	auto *button = memnew(Button);
	root()->add_child(button);
	ASSERT_EQ(button->connect("pressed", Callable(recorder, "on_pressed")), OK);
	EXPECT_TRUE(standin::press_button(button));
	button->set("disabled", true); // as a scene sets it
	EXPECT_TRUE(button->is_disabled());
	EXPECT_FALSE(standin::press_button(button));
	button->set_disabled(false);
	EXPECT_TRUE(standin::press_button(button));
	// Three presses were tried and the one made while disabled must not reach the handler, so the
	// count is 2.
	EXPECT_EQ(recorder->presses, 2);

	button->set("text", "  Ready  ");
	EXPECT_EQ(button->get_text(), String("  Ready  "));
	EXPECT_FALSE(standin::press_button(nullptr));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The touch reaches the handler as the same event object, and the handler
// may keep it after the emission.
TEST_F(GuiTest, GuiInputCarriesAScreenTouch) {
	auto *control = memnew(Control);
	root()->add_child(control);
	ASSERT_TRUE(control->has_signal("gui_input"));
	ASSERT_EQ(control->connect("gui_input", Callable(recorder, "on_gui_input")), OK);
	{
		// Both local references end with this block, so the checks after it read events that the
		// recorder's own references keep alive.
		Ref<InputEventScreenTouch> touch;
		touch.instantiate();
		touch->set_index(1);
		touch->set_position(Vector2(12, 34));
		touch->set_pressed(true);
		EXPECT_EQ(control->emit_signal("gui_input", touch), OK);
		Ref<InputEventScreenTouch> release;
		release.instantiate();
		EXPECT_EQ(control->emit_signal("gui_input", release), OK);
	}
	// A fatal check, because the lines below index both entries.
	ASSERT_EQ(recorder->events.size(), 2u);
	const auto *touch = Object::cast_to<InputEventScreenTouch>(recorder->events[0].ptr());
	ASSERT_NE(touch, nullptr);
	EXPECT_TRUE(touch->is_pressed());
	EXPECT_EQ(touch->get_index(), 1);
	EXPECT_EQ(touch->get_position(), Vector2(12, 34));
	const auto *release = Object::cast_to<InputEventScreenTouch>(recorder->events[1].ptr());
	ASSERT_NE(release, nullptr);
	EXPECT_FALSE(release->is_pressed());
}

TEST_F(GuiTest, ThemeColourOverridesByName) {
	auto *label = memnew(Label);
	EXPECT_FALSE(label->has_theme_color_override("font_color"));
	EXPECT_EQ(label->get_theme_color("font_color"), Color());
	label->add_theme_color_override("font_color", Color(255, 0, 0, 1));
	label->add_theme_color_override("font_outline_color", Color(0, 0, 1, 1));
	EXPECT_TRUE(label->has_theme_color_override("font_color"));
	EXPECT_EQ(label->get_theme_color("font_color"), Color(255, 0, 0, 1)); // channels kept unclamped
	label->add_theme_color_override("font_color", Color(0, 255, 0, 1)); // replaces
	EXPECT_EQ(label->get_theme_color("font_color"), Color(0, 255, 0, 1));
	label->remove_theme_color_override("font_color");
	EXPECT_FALSE(label->has_theme_color_override("font_color"));
	EXPECT_EQ(label->get_theme_color("font_color"), Color());
	// Overrides are kept per name, so removing the font colour leaves the outline colour in place.
	EXPECT_EQ(label->get_theme_color("font_outline_color"), Color(0, 0, 1, 1));
	memdelete(label);
}

TEST_F(GuiTest, TheWidgetsAreControls) {
	qv_test::expect_registered_as<Label, Control, CanvasItem>("Label");
	qv_test::expect_registered_as<TextureRect, Control, CanvasItem>("TextureRect");
	qv_test::expect_registered_as<Range, Control>("Range");
	qv_test::expect_registered_as<ProgressBar, Range, Control>("ProgressBar");
	qv_test::expect_registered_as<HSlider, Slider, Range, Control>("HSlider");
	qv_test::expect_registered_as<Button, BaseButton, Control>("Button");
	EXPECT_TRUE(ClassDB::is_parent_class("InputEventScreenTouch", "InputEventFromWindow"));
	EXPECT_TRUE(ClassDB::is_parent_class("InputEventFromWindow", "InputEvent"));
	for (const char *name : { "CanvasItem", "Slider", "BaseButton", "InputEventFromWindow" }) {
		// An abstract class is registered but cannot be created, so the result is an empty Variant
		// instead of an object.
		EXPECT_EQ(ClassDB::instantiate(name).get_type(), Variant::NIL) << name << " is abstract";
	}
	standin::clear_engine_errors();
}

} // namespace
