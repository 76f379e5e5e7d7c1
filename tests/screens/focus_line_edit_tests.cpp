// The focus line edit on its project scene, touched and focused through the
// engine's own input path.

#include "support/engine_fixture.hpp"

#include "screen_ui/focus_line_edit.hpp"

#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>

#include <vector>

using namespace godot;

namespace {

constexpr const char *SCENE = "res://nodes/focus_line_edit/focus_line_edit.tscn";
// The line's place; its size comes from the scene.
const Vector2 PLACE(100, 50);

// What the line reported, and how many touches reached its "gui_input".
class TypingListener : public Node {
	GDCLASS(TypingListener, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_typing", "is_focused"), &TypingListener::on_typing);
		ClassDB::bind_method(D_METHOD("on_gui_input", "event"), &TypingListener::on_gui_input);
	}

public:
	std::vector<bool> reports;
	int gui_touches = 0;
	void on_typing(bool p_is_focused) { reports.push_back(p_is_focused); }
	void on_gui_input(const Ref<InputEvent> &p_event) {
		gui_touches += Object::cast_to<InputEventScreenTouch>(p_event.ptr()) != nullptr ? 1 : 0;
	}
	std::vector<bool> take() {
		std::vector<bool> out;
		out.swap(reports);
		return out;
	}
};

class FocusLineEditTest : public qv_test::EngineTest {
protected:
	FocusLineEdit *line_ = nullptr;
	TypingListener *listener_ = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_class<FocusLineEdit>();
		ClassDB::register_class<TypingListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		listener_ = memnew(TypingListener);
		root()->add_child(listener_);
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(SCENE);
		ASSERT_TRUE(scene.is_valid());
		line_ = Object::cast_to<FocusLineEdit>(scene->instantiate());
		ASSERT_NE(line_, nullptr);
		line_->set_position(PLACE);
		root()->add_child(line_);
		ASSERT_EQ(line_->connect("signal_is_focus_typing", Callable(listener_, "on_typing")), OK);
		ASSERT_EQ(line_->connect("gui_input", Callable(listener_, "on_gui_input")), OK);
	}

	// Through the engine's input, which hands the event on at the next frame.
	void send(const Ref<InputEvent> &p_event) {
		Input::get_singleton()->parse_input_event(p_event);
		frames(1);
	}

	void touch(const Vector2 &p_position, bool p_pressed = true) {
		Ref<InputEventScreenTouch> event;
		event.instantiate();
		event->set_position(p_position);
		event->set_pressed(p_pressed);
		send(event);
	}

	Vector2 size() const { return line_->get_size(); }
};

TEST_F(FocusLineEditTest, ItListensForInputOnly) {
	EXPECT_FALSE(line_->is_processing());
	EXPECT_TRUE(line_->is_processing_input());
	EXPECT_FALSE(line_->is_physics_processing());
	ASSERT_GT(size().x, 0);
	ASSERT_GT(size().y, 0);
}

TEST_F(FocusLineEditTest, GainingAndLosingTheFocusReportTyping) {
	line_->grab_focus();
	EXPECT_EQ(listener_->take(), std::vector<bool>({ true }));
	line_->release_focus();
	EXPECT_EQ(listener_->take(), std::vector<bool>({ false }));
}

// The left and top edges belong to the line, the right and bottom ones not.
TEST_F(FocusLineEditTest, ATouchReportsWhetherItLandedOnTheLine) {
	// A touch on a line that takes the focus grabs it, which reports too:
	// here only the touch's own report counts.
	line_->set_focus_mode(Control::FOCUS_NONE);
	const Vector2 s = size();
	struct Case {
		const char *what;
		Vector2 at; // from the line's top-left corner
		bool inside;
	};
	const std::vector<Case> cases = {
		{ "top-left corner", { 0, 0 }, true },
		{ "left edge", { 0, s.y / 2 }, true },
		{ "top edge", { s.x / 2, 0 }, true },
		{ "just inside the bottom-right corner", { s.x - 0.5f, s.y - 0.5f }, true },
		{ "right edge", { s.x, s.y / 2 }, false },
		{ "bottom edge", { s.x / 2, s.y }, false },
		{ "left of it", { -0.5f, s.y / 2 }, false },
		{ "above it", { s.x / 2, -0.5f }, false },
		{ "far away", { 2 * s.x, 3 * s.y }, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		touch(PLACE + c.at);
		EXPECT_EQ(listener_->take(), std::vector<bool>({ c.inside }));
		// Lifting the finger reports nothing.
		touch(PLACE + c.at, false);
		EXPECT_EQ(listener_->take(), std::vector<bool>());
	}
}

TEST_F(FocusLineEditTest, ATouchElsewhereTakesTheFocusAway) {
	line_->grab_focus();
	listener_->take();
	touch(PLACE + size() / 2);
	EXPECT_EQ(listener_->take(), std::vector<bool>({ true }));
	EXPECT_TRUE(line_->has_focus());

	// Once from the touch, once from losing the focus.
	touch(PLACE + size() * 2);
	EXPECT_EQ(listener_->take(), std::vector<bool>({ false, false }));
	EXPECT_FALSE(line_->has_focus());
	EXPECT_EQ(root()->gui_get_focus_owner(), nullptr);

	// Without the focus only the touch's report.
	touch(PLACE + size() * 2);
	EXPECT_EQ(listener_->take(), std::vector<bool>({ false }));
}

TEST_F(FocusLineEditTest, OtherEventsReportNothingAndTouchesGoOnToTheLine) {
	line_->grab_focus();
	listener_->take();
	auto *key = memnew(InputEventKey);
	key->set_keycode(KEY_A);
	key->set_pressed(true);
	send(Ref<InputEventKey>(key));
	EXPECT_EQ(listener_->take(), std::vector<bool>());
	EXPECT_TRUE(line_->has_focus());

	// The line's report leaves the touch unhandled: it reaches the line's
	// own input handling.
	touch(PLACE + size() / 2);
	EXPECT_EQ(listener_->gui_touches, 1);
}

} // namespace
