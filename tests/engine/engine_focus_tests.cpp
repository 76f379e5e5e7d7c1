// The keyboard focus among the controls, key events on their way to the
// focused control, and the line edit's Enter.

#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

// What the controls announced, in order: "<name> +" for "focus_entered",
// "<name> -" for "focus_exited", "<name> key" for a key's "gui_input",
// "<name> submit <text>" for "text_submitted". While hearing of a change it
// notes who has the focus then.
class FocusLog : public Node {
	GDCLASS(FocusLog, Node)

protected:
	static void _bind_methods() {
		// The control's name is the last parameter of each handler because it is bound when the
		// signal is connected, and bound values follow the signal's own arguments.
		ClassDB::bind_method(D_METHOD("on_entered", "control"), &FocusLog::on_entered);
		ClassDB::bind_method(D_METHOD("on_exited", "control"), &FocusLog::on_exited);
		ClassDB::bind_method(D_METHOD("on_gui_input", "event", "control"), &FocusLog::on_gui_input);
		ClassDB::bind_method(D_METHOD("on_submitted", "text", "control"), &FocusLog::on_submitted);
	}

public:
	std::vector<std::string> heard;
	// One entry for each "-" in the log, in the same order. Draining the log does not clear it, so
	// it covers the whole test.
	std::vector<bool> had_focus_when_exited;

	void on_entered(const String &p_control) { heard.push_back(p_control.utf8().get_data() + std::string(" +")); }
	void on_exited(const String &p_control) {
		heard.push_back(p_control.utf8().get_data() + std::string(" -"));
		// The lookup works by name from the viewport, so it relies on the controls being direct
		// children of the root under the names they were bound with. A control that is not found
		// counts as having no focus.
		const auto *control = Object::cast_to<Control>(get_viewport()->get_node_or_null(NodePath(p_control)));
		had_focus_when_exited.push_back(control != nullptr && control->has_focus());
	}
	// Writes "key" for every kind of event; the tests here only send keys.
	void on_gui_input(const Ref<InputEvent> &, const String &p_control) {
		heard.push_back(p_control.utf8().get_data() + std::string(" key"));
	}
	void on_submitted(const String &p_text, const String &p_control) {
		heard.push_back(p_control.utf8().get_data() + std::string(" submit ") + p_text.utf8().get_data());
	}
};

// Takes the key events in _input when told to.
class KeyTaker : public Node {
	GDCLASS(KeyTaker, Node)

protected:
	static void _bind_methods() {}

public:
	bool take = false;

	// Marking the event as handled at this stage keeps it from going on to the focused control.
	void _input(const Ref<InputEvent> &p_event) override {
		if (take && Object::cast_to<InputEventKey>(p_event.ptr()) != nullptr) {
			get_viewport()->set_input_as_handled();
		}
	}
};

Ref<InputEventKey> key(Key p_key, bool p_pressed = true) {
	auto *event = memnew(InputEventKey);
	event->set_keycode(p_key);
	event->set_pressed(p_pressed);
	return Ref<InputEventKey>(event);
}

class FocusTest : public qv_test::EngineTest {
protected:
	FocusLog *log = nullptr;

	// The classes must be registered before an instance is made and before their handlers can be
	// called by name.
	static void SetUpTestSuite() {
		ClassDB::register_class<FocusLog>();
		ClassDB::register_class<KeyTaker>();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		log = memnew(FocusLog);
		root()->add_child(log);
	}

	// Makes a control under the root and connects its signals to the log, with the name bound as
	// the last argument. The root owns the control; a test that removes it has to add it back or
	// free it.
	template <typename T>
	T *add(const char *p_name) {
		T *control = memnew(T);
		control->set_name(p_name);
		root()->add_child(control);
		const String name(p_name);
		EXPECT_EQ(control->connect("focus_entered", Callable(log, "on_entered").bind(name)), OK);
		EXPECT_EQ(control->connect("focus_exited", Callable(log, "on_exited").bind(name)), OK);
		EXPECT_EQ(control->connect("gui_input", Callable(log, "on_gui_input").bind(name)), OK);
		// Plain controls lack this signal, and connecting to it would fail the expectation.
		if (control->has_signal("text_submitted")) {
			EXPECT_EQ(control->connect("text_submitted", Callable(log, "on_submitted").bind(name)), OK);
		}
		return control;
	}

	// Through the engine's input, which hands the event on at the next frame.
	void press(Key p_key, bool p_pressed = true) {
		Input::get_singleton()->parse_input_event(key(p_key, p_pressed));
		frames(1);
	}

	// Swapping empties the log, so each call returns only what came in since the last one. Tests
	// also call it just to discard earlier entries.
	std::vector<std::string> heard() {
		std::vector<std::string> out;
		out.swap(log->heard);
		return out;
	}
};

using Heard = std::vector<std::string>;

TEST_F(FocusTest, TheFocusMovesFromOneControlToTheNext) {
	auto *a = add<LineEdit>("A");
	auto *b = add<LineEdit>("B");
	EXPECT_EQ(root()->gui_get_focus_owner(), nullptr);

	a->grab_focus();
	EXPECT_EQ(heard(), Heard({ "A +" }));
	EXPECT_TRUE(a->has_focus());
	EXPECT_EQ(root()->gui_get_focus_owner(), a);

	b->grab_focus();
	// The old owner hears of its loss before the new one hears of its gain.
	EXPECT_EQ(heard(), Heard({ "A -", "B +" }));
	EXPECT_FALSE(a->has_focus());
	EXPECT_EQ(root()->gui_get_focus_owner(), b);

	// Grabbing a focus already held and releasing one not held both announce nothing.
	b->grab_focus();
	a->release_focus(); // it has none
	EXPECT_EQ(heard(), Heard());

	b->release_focus();
	EXPECT_EQ(heard(), Heard({ "B -" }));
	EXPECT_EQ(root()->gui_get_focus_owner(), nullptr);
	// Each heard of its loss after the focus had gone.
	EXPECT_EQ(log->had_focus_when_exited, std::vector<bool>({ false, false }));

	a->grab_focus();
	// Releasing through the viewport announces the loss just as the control's own release does.
	root()->gui_release_focus();
	EXPECT_EQ(heard(), Heard({ "A +", "A -" }));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(FocusTest, OnlyAControlThatTakesTheFocusInTheTreeGetsIt) {
	// A plain control takes no focus by default; a line edit takes it from
	// clicks and keys.
	auto *plain = add<Control>("Plain");
	EXPECT_EQ(plain->get_focus_mode(), Control::FOCUS_NONE);
	plain->grab_focus();
	EXPECT_FALSE(plain->has_focus());
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);

	// Made without the helper, so it is outside the tree: its focus mode would allow the focus,
	// but the grab is refused with an error.
	auto *line = memnew(LineEdit);
	EXPECT_EQ(line->get_focus_mode(), Control::FOCUS_ALL);
	line->grab_focus();
	EXPECT_FALSE(line->has_focus());
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	memdelete(line);

	plain->set_focus_mode(Control::FOCUS_CLICK);
	// The click mode is enough for a grab from code.
	plain->grab_focus();
	EXPECT_TRUE(plain->has_focus());
	// No longer taking the focus gives it up.
	plain->set_focus_mode(Control::FOCUS_NONE);
	EXPECT_FALSE(plain->has_focus());
	EXPECT_EQ(heard(), Heard({ "Plain +", "Plain -" }));
}

TEST_F(FocusTest, AFocusedControlLeavingTheTreeLosesTheFocusSilently) {
	auto *a = add<LineEdit>("A");
	a->grab_focus();
	// Discards the "A +", so the empty list at the end proves that leaving the tree sent no "A -".
	heard();
	root()->remove_child(a);
	EXPECT_EQ(root()->gui_get_focus_owner(), nullptr);
	EXPECT_FALSE(a->has_focus());
	root()->add_child(a);
	EXPECT_FALSE(a->has_focus());
	EXPECT_EQ(heard(), Heard());
}

TEST_F(FocusTest, KeyEventsReachOnlyTheFocusedVisibleControlAfterInput) {
	auto *taker = memnew(KeyTaker);
	// Asks for calls to _input, which come before the focused control gets its turn.
	taker->set_process_input(true);
	root()->add_child(taker);
	auto *a = add<Control>("A");
	auto *b = add<Control>("B");
	a->set_focus_mode(Control::FOCUS_ALL);
	b->set_focus_mode(Control::FOCUS_ALL);

	press(KEY_A);
	EXPECT_EQ(heard(), Heard()); // nobody has the focus

	b->grab_focus();
	heard();
	press(KEY_A);
	press(KEY_A, false);
	// The press and the release each arrive as an event of their own.
	EXPECT_EQ(heard(), Heard({ "B key", "B key" }));

	taker->take = true;
	press(KEY_A);
	EXPECT_EQ(heard(), Heard());

	taker->take = false;
	// Hiding the control keeps the key from it. The empty list also shows that no "B -" was
	// announced.
	b->set_visible(false);
	press(KEY_A);
	EXPECT_EQ(heard(), Heard());
}

// Enter submits the text while the line is in edit mode, which grabbing the
// focus enters and a submission leaves; Enter outside edit mode enters it.
TEST_F(FocusTest, EnterInALineEditSubmitsInEditModeOnly) {
	// The actions a case can string together; they run in order on one fresh line edit.
	enum class Step { ENTER, KP_ENTER, ENTER_RELEASE, OTHER_KEY, LOCK, UNLOCK, FOCUS, UNFOCUS };
	struct Case {
		const char *what;
		std::vector<Step> steps;
		Heard heard; // submissions only
	};
	using S = Step;
	// In the three-Enter case the focus starts edit mode, the first Enter submits and leaves it,
	// the second only enters it again and the third submits: two submissions. Locking also leaves
	// edit mode and unlocking does not bring it back, so FOCUS, LOCK, UNLOCK, ENTER submits
	// nothing and needs one more Enter.
	const std::vector<Case> cases = {
		{ "focused line submits", { S::FOCUS, S::ENTER }, { "Line submit hello" } },
		{ "keypad Enter submits too", { S::FOCUS, S::KP_ENTER }, { "Line submit hello" } },
		{ "a second Enter re-enters edit mode, a third submits", { S::FOCUS, S::ENTER, S::ENTER, S::ENTER },
				{ "Line submit hello", "Line submit hello" } },
		{ "releases and other keys do nothing", { S::FOCUS, S::ENTER_RELEASE, S::OTHER_KEY }, {} },
		{ "without the focus nothing", { S::ENTER }, {} },
		{ "after losing the focus nothing", { S::FOCUS, S::UNFOCUS, S::ENTER }, {} },
		{ "a locked line never edits", { S::LOCK, S::FOCUS, S::ENTER, S::ENTER }, {} },
		{ "locking leaves edit mode", { S::FOCUS, S::LOCK, S::UNLOCK, S::ENTER }, {} },
		{ "unlocked again, Enter edits, then submits", { S::FOCUS, S::LOCK, S::UNLOCK, S::ENTER, S::ENTER },
				{ "Line submit hello" } },
		{ "focus after unlocking edits", { S::LOCK, S::UNLOCK, S::FOCUS, S::ENTER }, { "Line submit hello" } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A new line for each case, so no edit mode carries over from the one before.
		auto *line = add<LineEdit>("Line");
		line->set_text("hello");
		for (Step step : c.steps) {
			switch (step) {
				case S::ENTER:
					press(KEY_ENTER);
					break;
				case S::KP_ENTER:
					press(KEY_KP_ENTER);
					break;
				case S::ENTER_RELEASE:
					press(KEY_ENTER, false);
					break;
				case S::OTHER_KEY:
					press(KEY_A);
					break;
				case S::LOCK:
					line->set_editable(false);
					break;
				case S::UNLOCK:
					line->set_editable(true);
					break;
				case S::FOCUS:
					line->grab_focus();
					break;
				case S::UNFOCUS:
					line->release_focus();
					break;
			}
		}
		Heard submissions;
		// The log also holds focus changes and key events; only the submissions are compared.
		// Reading it empties it for the next case.
		for (const std::string &entry : heard()) {
			if (entry.find(" submit ") != std::string::npos) {
				submissions.push_back(entry);
			}
		}
		EXPECT_EQ(submissions, c.heard);
		EXPECT_EQ(line->get_text(), String("hello")); // submitting keeps the text
		// Taking the line out gives up the name "Line" for the next case, and leaves the test to
		// free it.
		root()->remove_child(line);
		memdelete(line);
	}
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The line has the focus and is in edit mode throughout, yet neither setting nor clearing the text
// counts as a submission. The check covers the signals connected by the helper.
TEST_F(FocusTest, ALineEditsTextFromCodeAnnouncesNothing) {
	auto *line = add<LineEdit>("Line");
	line->grab_focus();
	heard();
	line->set_text("typed");
	EXPECT_EQ(line->get_text(), String("typed"));
	line->clear();
	EXPECT_EQ(line->get_text(), String());
	line->set_placeholder("Room code");
	EXPECT_EQ(line->get_placeholder(), String("Room code"));
	EXPECT_EQ(heard(), Heard());
}

} // namespace
