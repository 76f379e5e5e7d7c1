#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/progress_bar.hpp>
#include <godot_cpp/classes/range.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <cmath>
#include <vector>

using namespace godot;

namespace {

// Records every "value_changed" it is sent.
class ValueRecorder : public Node {
	GDCLASS(ValueRecorder, Node)

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_value_changed", "value"), &ValueRecorder::on_value_changed); }

public:
	std::vector<double> values;
	void on_value_changed(double p_value) { values.push_back(p_value); }
};

class GuiTest : public qv_test::EngineTest {
protected:
	ValueRecorder *recorder = nullptr;

	static void SetUpTestSuite() { ClassDB::register_class<ValueRecorder>(); }

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		recorder = memnew(ValueRecorder);
		root()->add_child(recorder);
	}

	void listen(Range *p_range) {
		ASSERT_EQ(p_range->connect("value_changed", Callable(recorder, "on_value_changed")), OK);
	}
};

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
	range->set_value(std::nan(""));
	range->set_value(7);
	range->set_max(6); // the value follows the new maximum
	range->set_max(6);
	range->set_min(6.5); // the maximum follows the minimum, and the value both
	EXPECT_EQ(recorder->values, (std::vector<double>{ 5, 7, 6, 6.5 }));
	EXPECT_DOUBLE_EQ(range->get_max(), 6.5);
}

TEST_F(GuiTest, ProgressBarStepsInHundredths) {
	auto *bar = memnew(ProgressBar);
	EXPECT_DOUBLE_EQ(bar->get_step(), 0.01);
	bar->set_max(1.0);
	bar->set_value(0.123);
	EXPECT_NEAR(bar->get_value(), 0.12, 1e-12);
	bar->set_value(1.5);
	EXPECT_DOUBLE_EQ(bar->get_value(), 1.0);
	memdelete(bar);
}

TEST_F(GuiTest, ControlRotationInDegreesAndRadians) {
	auto *control = memnew(Control);
	control->set_rotation_degrees(90.0f);
	EXPECT_NEAR(control->get_rotation(), M_PI / 2, 1e-6);
	EXPECT_NEAR(control->get_rotation_degrees(), 90.0f, 1e-4);
	control->set_rotation(static_cast<float>(M_PI));
	EXPECT_NEAR(control->get_rotation_degrees(), 180.0f, 1e-4);
	control->set_rotation_degrees(725.0f); // not wrapped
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
	rect->set("texture", Variant());
	EXPECT_TRUE(rect->get_texture().is_null());

	EXPECT_TRUE(standin::take_engine_errors().empty());
	for (Node *node : std::vector<Node *>{ label, bar, timer, rect }) {
		memdelete(node);
	}
}

TEST_F(GuiTest, TheWidgetsAreControls) {
	for (const char *name : { "Label", "TextureRect", "Range", "ProgressBar" }) {
		SCOPED_TRACE(name);
		EXPECT_TRUE(ClassDB::is_parent_class(name, "Control"));
		Object *object = ClassDB::instantiate(name);
		ASSERT_NE(object, nullptr);
		EXPECT_NE(Object::cast_to<CanvasItem>(object), nullptr);
		memdelete(object);
	}
	EXPECT_TRUE(ClassDB::is_parent_class("ProgressBar", "Range"));
	EXPECT_EQ(ClassDB::instantiate("CanvasItem"), nullptr) << "CanvasItem is abstract";
	standin::clear_engine_errors();
}

} // namespace
