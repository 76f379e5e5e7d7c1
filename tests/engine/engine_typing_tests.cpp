// What a player's fingers and keys do to the controls through the engine's
// input: a tap presses a button and focuses a line edit, and the keys typed
// into a focused line edit add their characters.

#include "support/engine_fixture.hpp"
#include "support/input_events.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <string>
#include <type_traits>
#include <vector>

using namespace godot;

namespace {

// The bindings' signatures.
static_assert(std::is_same_v<decltype(&InputEventKey::set_unicode), void (InputEventKey::*)(char32_t)>);
static_assert(std::is_same_v<decltype(&InputEventKey::get_unicode), char32_t (InputEventKey::*)() const>);

// Collects what the controls emit, so a test can compare it with plain C++ values. It has to be a
// Node registered with ClassDB, because the fixture connects signals through Callables that find
// the two handlers by their bound names.
class Heard : public Node {
	GDCLASS(Heard, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_pressed"), &Heard::on_pressed);
		ClassDB::bind_method(D_METHOD("on_changed", "text"), &Heard::on_changed);
	}

public:
	int presses = 0;
	// One UTF-8 copy for each text_changed, in order of arrival, so a change too many or one out
	// of turn shows up as well as a wrong final text.
	std::vector<std::string> texts;
	void on_pressed() { ++presses; }
	void on_changed(const String &p_text) { texts.push_back(p_text.utf8().get_data()); }
};

class TypingTest : public qv_test::EngineTest {
protected:
	Heard *heard = nullptr;
	Button *button = nullptr;
	LineEdit *line = nullptr;

	// Runs once, before the first SetUp creates a Heard; the class is registered for the suite and
	// not again for each test.
	static void SetUpTestSuite() { ClassDB::register_class<Heard>(); }

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		heard = memnew(Heard);
		root()->add_child(heard);
		button = memnew(Button);
		// Covers x 100 to 300 and y 100 to 150: (200, 125) is its centre, while (50, 125) and
		// (500, 125) lie to its left and right.
		button->set_position(Vector2(100, 100));
		button->set_size(Vector2(200, 50));
		root()->add_child(button);
		ASSERT_EQ(button->connect("pressed", Callable(heard, "on_pressed")), OK);
		line = memnew(LineEdit);
		// Covers x 100 to 400 and y 300 to 340, clear of the button, so a tap at (250, 320) lands
		// on its centre.
		line->set_position(Vector2(100, 300));
		line->set_size(Vector2(300, 40));
		root()->add_child(line);
		ASSERT_EQ(line->connect("text_changed", Callable(heard, "on_changed")), OK);
	}

	void touch(const Vector2 &p_at, bool p_pressed) {
		Input::get_singleton()->parse_input_event(qv_test::touch_at(p_at, p_pressed));
		frames(1);
	}

	// Sends a whole keystroke, a press and then a release, each followed by one frame. Both events
	// carry the character, so a control that also typed on the release would add it twice.
	void key(Key p_keycode, char32_t p_unicode, bool p_ctrl = false) {
		for (const bool pressed : { true, false }) {
			Ref<InputEventKey> event;
			event.instantiate();
			event->set_keycode(p_keycode);
			event->set_unicode(p_unicode);
			event->set_ctrl_pressed(p_ctrl);
			event->set_pressed(pressed);
			Input::get_singleton()->parse_input_event(event);
			frames(1);
		}
	}

	void type(const std::u32string &p_text) {
		for (const char32_t c : p_text) {
			// Letter keycodes are those of the capitals, so U'b' is sent as KEY_A + 1, which is
			// KEY_B, with the character still a small b. Other characters serve as their own
			// keycode: a space is 32 and é is 233.
			key(c >= U'a' && c <= U'z' ? static_cast<Key>(KEY_A + (c - U'a')) : static_cast<Key>(c), c);
		}
	}
};

TEST_F(TypingTest, ATapPressesAButtonWhenItEndsOnIt) {
	struct Case {
		const char *what;
		Vector2 down;
		Vector2 up;
		bool disabled;
		int presses;
	};
	const std::vector<Case> cases = {
		{ "down and up on it", { 200, 125 }, { 200, 125 }, false, 1 },
		{ "lifted off it", { 200, 125 }, { 500, 125 }, false, 0 },
		{ "down beside it, up on it", { 50, 125 }, { 200, 125 }, false, 0 },
		{ "disabled", { 200, 125 }, { 200, 125 }, true, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// All cases share one listener and one button, so the count and the disabled state are set
		// anew for each.
		heard->presses = 0;
		button->set_disabled(c.disabled);
		touch(c.down, true);
		EXPECT_EQ(heard->presses, 0); // a press waits for the release
		touch(c.up, false);
		EXPECT_EQ(heard->presses, c.presses);
	}
}

TEST_F(TypingTest, ATappedLineTypesTheCharactersOfTheKeysAndBackspaceTakesOneBack) {
	// The line edit exists but has not been tapped, so these keys have no focused control to type
	// into.
	type(U"no focus");
	EXPECT_EQ(line->get_text(), String());
	touch(Vector2(250, 320), true);
	touch(Vector2(250, 320), false);
	ASSERT_TRUE(line->has_focus());
	type(U"ab1 é");
	key(KEY_BACKSPACE, 0);
	key(KEY_A, U'a', true); // a shortcut types nothing
	key(KEY_ESCAPE, 0);     // nor does a key without a character
	EXPECT_EQ(line->get_text(), String::utf8("ab1 "));
	// Five typed characters and one Backspace make exactly six changes. The keys sent before the
	// focus, the shortcut and Escape must add no entry, which the final text alone would not
	// prove.
	EXPECT_EQ(heard->texts, std::vector<std::string>({ "a", "ab", "ab1", "ab1 ", "ab1 é", "ab1 " }));
	// Not editable: no edit mode, nothing typed.
	line->set_editable(false);
	type(U"x");
	key(KEY_BACKSPACE, 0);
	EXPECT_EQ(line->get_text(), String::utf8("ab1 "));
}

} // namespace
