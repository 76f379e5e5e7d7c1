// The touch controls on the project's own scene, driven by touches and drags
// pushed into the viewport over real frames, as the engine delivers them: the
// combat button takes the touches on it, the listener the rest of the screen.
#include "support/engine_fixture.hpp"

#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"

#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/sprite2d.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>
#include <standin/window_size.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

constexpr const char *SCENE = "res://nodes/touch_screen_interface/touch_screen_interface.tscn";

// The interface's attacks, in order.
class AttackRecorder : public Node {
	GDCLASS(AttackRecorder, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_simple_attack"), &AttackRecorder::on_simple_attack);
		ClassDB::bind_method(D_METHOD("on_spin_attack"), &AttackRecorder::on_spin_attack);
	}

public:
	std::vector<std::string> attacks;
	void on_simple_attack() { attacks.emplace_back("simple"); }
	void on_spin_attack() { attacks.emplace_back("spin"); }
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
	return event;
}

// Points of the default 1152x648 window away from the combat button.
const Vector2 LEFT_POINT(100, 300);
const Vector2 RIGHT_POINT(800, 100);

// The interface's scene under a 3D node, as the player character holds it.
class TouchScreenInterfaceTest : public qv_test::EngineTest {
protected:
	TouchScreenInterface *interface_ = nullptr;
	PrimaryCombatButton *button_ = nullptr;
	Sprite2D *inner_circle_ = nullptr;
	AttackRecorder *recorder_ = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_class<TouchEventListener>();
		ClassDB::register_class<TouchScreenInterface>();
		ClassDB::register_class<PrimaryCombatButton>();
		ClassDB::register_class<AttackRecorder>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(SCENE);
		ASSERT_TRUE(scene.is_valid());
		interface_ = Object::cast_to<TouchScreenInterface>(scene->instantiate());
		ASSERT_NE(interface_, nullptr);
		auto *character = memnew(Node3D);
		root()->add_child(character);
		character->add_child(interface_);
		button_ = interface_->get_node<PrimaryCombatButton>("PrimaryCombatButton");
		ASSERT_NE(button_, nullptr);
		inner_circle_ = button_->get_node<Sprite2D>("OuterCircle/InnerCircle");
		ASSERT_NE(inner_circle_, nullptr);
		recorder_ = memnew(AttackRecorder);
		root()->add_child(recorder_);
		ASSERT_EQ(interface_->connect("simple_attack", Callable(recorder_, "on_simple_attack")), OK);
		ASSERT_EQ(interface_->connect("spin_attack", Callable(recorder_, "on_spin_attack")), OK);
		ASSERT_TRUE(standin::take_engine_errors().empty());
	}

	void push(const Ref<InputEvent> &p_event) { root()->push_input(p_event); }

	Vector2 button_centre() const { return button_->get_global_position() + button_->get_size() / 2; }

	bool holding_left() const { return interface_->is_holding_from_window_left(); }
	bool holding_right() const { return interface_->is_holding_from_window_right(); }
};

// The middle line moves with the window; a touch on it counts as left.
TEST_F(TouchScreenInterfaceTest, ATouchIsLeftOrRightOfTheWindowsMiddleLine) {
	struct Case {
		int32_t width;
		float x;
		bool left;
	};
	const Case cases[] = {
		{ 1000, 500.0f, true },
		{ 1000, 500.5f, false },
		{ 1152, 576.0f, true },
		{ 1152, 576.5f, false },
		{ 1152, 400.0f, true },
		{ 648, 400.0f, false }, // the device turned upright
		{ 648, 324.0f, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " wide, x " << c.x);
		standin::set_window_size(root(), c.width, 648);
		push(touch(0, Vector2(c.x, 50), true));
		EXPECT_EQ(holding_left(), c.left);
		EXPECT_EQ(holding_right(), !c.left);
		push(touch(0, Vector2(c.x, 50), false));
		EXPECT_FALSE(holding_left());
		EXPECT_FALSE(holding_right());
	}
}

// A drag points the stick from the finger back to where it came down, and
// keeps its last motion until the next drag of that side.
TEST_F(TouchScreenInterfaceTest, ADragGivesTheNormalisedDisplacementAndItsRelativeMotion) {
	push(touch(0, Vector2(100, 600), true));
	push(drag(0, Vector2(130, 560), Vector2(30, -40)));
	EXPECT_NEAR(interface_->get_displacement_left_direction().x, -0.6, 1e-6);
	EXPECT_NEAR(interface_->get_displacement_left_direction().y, 0.8, 1e-6);
	EXPECT_EQ(interface_->get_relative_left_direction(), Vector2(30, -40));
	EXPECT_TRUE(interface_->is_dragging_from_window_left());
	EXPECT_FALSE(interface_->is_dragging_from_window_right());
	EXPECT_EQ(interface_->get_relative_right_direction(), Vector2());
	EXPECT_EQ(interface_->get_displacement_right_direction(), Vector2());

	// A drag of a touch index never pressed changes nothing.
	push(drag(5, RIGHT_POINT, Vector2(9, 9)));
	EXPECT_EQ(interface_->get_relative_right_direction(), Vector2());
	EXPECT_EQ(interface_->get_relative_left_direction(), Vector2(30, -40));

	// The finger stops: still dragging with its last motion.
	frames(5);
	EXPECT_TRUE(interface_->is_dragging_from_window_left());

	// Back on the spot where it came down: no direction.
	push(drag(0, Vector2(100, 600), Vector2(-30, 40)));
	EXPECT_EQ(interface_->get_displacement_left_direction(), Vector2());
	EXPECT_EQ(interface_->get_relative_left_direction(), Vector2(-30, 40));

	push(touch(0, Vector2(100, 600), false));
	EXPECT_FALSE(interface_->is_dragging_from_window_left()) << "no longer held";
	EXPECT_EQ(interface_->get_relative_left_direction(), Vector2(-30, 40)) << "kept after the release";
}

// A side drags when its last motion passes one pixel on either axis while a
// touch of that side is held.
TEST_F(TouchScreenInterfaceTest, DraggingNeedsMoreThanOnePixelOfMotion) {
	struct Case {
		Vector2 relative;
		bool dragging;
	};
	const Case cases[] = {
		{ Vector2(0.5f, -1.0f), false },
		{ Vector2(0.5f, -1.5f), true },
		{ Vector2(-1.5f, 0.0f), true },
		{ Vector2(1.0f, 1.0f), false },
	};
	for (const bool left : { true, false }) {
		const Vector2 point = left ? LEFT_POINT : RIGHT_POINT;
		for (const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << (left ? "left " : "right ") << c.relative.x << ", " << c.relative.y);
			push(touch(0, point, true));
			push(drag(0, point + c.relative, c.relative));
			EXPECT_EQ(interface_->is_dragging_from_window_left(), left && c.dragging);
			EXPECT_EQ(interface_->is_dragging_from_window_right(), !left && c.dragging);
			push(touch(0, point + c.relative, false));
			EXPECT_FALSE(interface_->is_dragging_from_window_left());
			EXPECT_FALSE(interface_->is_dragging_from_window_right());
		}
	}
}

TEST_F(TouchScreenInterfaceTest, TwoFingersHoldBothSides) {
	push(touch(0, LEFT_POINT, true));
	push(touch(1, RIGHT_POINT, true));
	EXPECT_TRUE(holding_left());
	EXPECT_TRUE(holding_right());
	push(drag(0, LEFT_POINT + Vector2(0, 20), Vector2(0, 20)));
	push(drag(1, RIGHT_POINT + Vector2(-5, 0), Vector2(-5, 0)));
	EXPECT_EQ(interface_->get_relative_left_direction(), Vector2(0, 20));
	EXPECT_EQ(interface_->get_relative_right_direction(), Vector2(-5, 0));
	push(touch(0, LEFT_POINT, false));
	EXPECT_FALSE(holding_left());
	EXPECT_TRUE(holding_right());
	push(touch(1, RIGHT_POINT, false));
	EXPECT_FALSE(holding_right());
}

// A tap of 20 frames: the circle grows a hundredth per frame, shows from the
// 12th frame (ten steps sum to just below the threshold), the release gives
// one simple attack, and the circle shrinks back over about 20 frames. The
// touch stays on the button: neither stick sees it.
TEST_F(TouchScreenInterfaceTest, ATapOnTheCombatButtonGivesOneSimpleAttack) {
	ASSERT_EQ(inner_circle_->get_scale(), Vector2(0, 0));
	push(touch(0, button_centre(), true));
	std::vector<bool> shown;
	for (int frame = 0; frame < 20; ++frame) {
		frames(1);
		shown.push_back(inner_circle_->is_visible());
	}
	std::vector<bool> expected(20, true);
	std::fill(expected.begin(), expected.begin() + 11, false);
	EXPECT_EQ(shown, expected);
	EXPECT_NEAR(inner_circle_->get_scale().x, 0.2, 1e-5);
	EXPECT_FALSE(holding_left());
	EXPECT_FALSE(holding_right());
	EXPECT_TRUE(recorder_->attacks.empty());

	push(touch(0, button_centre(), false));
	EXPECT_EQ(recorder_->attacks, std::vector<std::string>{ "simple" });
	int shrinking = 0;
	while (inner_circle_->get_scale().x > 0.0f && shrinking < 40) {
		frames(1);
		++shrinking;
	}
	EXPECT_GE(shrinking, 20);
	EXPECT_LE(shrinking, 21);
	frames(1);
	EXPECT_FALSE(inner_circle_->is_visible());
	EXPECT_EQ(recorder_->attacks, std::vector<std::string>{ "simple" });
}

// Held to full charge: one spin attack on the 102nd frame, while the finger
// is still down; the circle starts again from nothing and the release gives
// nothing. A press charges from whatever size the circle has.
TEST_F(TouchScreenInterfaceTest, HoldingTheCombatButtonGivesOneSpinAttackAtFullCharge) {
	push(touch(0, button_centre(), true));
	int held = 0;
	while (recorder_->attacks.empty() && held < 200) {
		frames(1);
		++held;
	}
	EXPECT_EQ(held, 102);
	EXPECT_EQ(recorder_->attacks, std::vector<std::string>{ "spin" });
	EXPECT_EQ(inner_circle_->get_scale(), Vector2(0, 0));
	frames(50);
	EXPECT_EQ(inner_circle_->get_scale(), Vector2(0, 0)) << "no charging after the spin";
	push(touch(0, button_centre(), false));
	frames(1);
	EXPECT_EQ(recorder_->attacks, std::vector<std::string>{ "spin" });

	// A short tap, five frames of shrinking, then a hold from there.
	push(touch(0, button_centre(), true));
	frames(30);
	push(touch(0, button_centre(), false));
	frames(5);
	push(touch(0, button_centre(), true));
	held = 0;
	while (recorder_->attacks.size() < 3 && held < 200) {
		frames(1);
		++held;
	}
	EXPECT_EQ(recorder_->attacks, (std::vector<std::string>{ "spin", "simple", "spin" }));
	EXPECT_GE(held, 76);
	EXPECT_LE(held, 78);
}

// A full charge takes the same time at any frame rate: a hundred steps of a
// sixtieth of a second, and up to two sixtieths more (the single-precision
// sum and the frame that fires the spin), within a frame at the rate.
TEST_F(TouchScreenInterfaceTest, AFullChargeTakesTheSameTimeAtAnyFrameRate) {
	for (const int fps : { 30, 60, 144 }) {
		SCOPED_TRACE(fps);
		ASSERT_TRUE(host_->set_frame_pacing(standin::FramePacing{ fps, 0.0, 1 }));
		recorder_->attacks.clear();
		push(touch(0, button_centre(), true));
		const double pressed = host_->game_time();
		while (recorder_->attacks.empty() && host_->game_time() < pressed + 5) {
			frames(1);
		}
		EXPECT_EQ(recorder_->attacks, std::vector<std::string>{ "spin" });
		EXPECT_NEAR(host_->game_time() - pressed, 101.0 / 60, 1.0 / 60 + 1.0 / fps + 1e-9);
		push(touch(0, button_centre(), false));
		frames(1);
	}
}

} // namespace
