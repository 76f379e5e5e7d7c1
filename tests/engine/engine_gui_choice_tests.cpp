// The widgets that hold a choice: option buttons, toggle buttons and check
// buttons, and the coloured rectangle with the modulate of canvas items.

#include "registered_class.hpp"
#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/check_button.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/gui_choose.hpp>
#include <standin/gui_press.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace godot;

namespace {

// Records "item_selected", "toggled" and "pressed" in the order they come.
class ChoiceRecorder : public Node {
	GDCLASS(ChoiceRecorder, Node)

protected:
	// The handlers are bound by name because listen() builds its Callables from these strings. A
	// handler renamed here must be renamed in the table there too.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_item_selected", "index"), &ChoiceRecorder::on_item_selected);
		ClassDB::bind_method(D_METHOD("on_toggled", "toggled_on"), &ChoiceRecorder::on_toggled);
		ClassDB::bind_method(D_METHOD("on_pressed"), &ChoiceRecorder::on_pressed);
	}

public:
	// Every button given to listen() writes into this one list, so a comparison checks the order
	// across different signals and buttons as well as the content. The tests compare the strings
	// exactly, index included, as in "selected 2".
	std::vector<std::string> events;
	void on_item_selected(int64_t p_index) { events.push_back("selected " + std::to_string(p_index)); }
	void on_toggled(bool p_on) { events.push_back(p_on ? "toggled on" : "toggled off"); }
	void on_pressed() { events.push_back("pressed"); }
};

// Gives each test a fresh recorder under the root. A test makes its widgets with add() and passes
// them to listen(), then compares the recorder's events with what it did to the widgets.
class GuiChoiceTest : public qv_test::EngineTest {
protected:
	ChoiceRecorder *recorder = nullptr;

	// Runs once before the first test of the suite, so the class is registered before SetUp()
	// creates a recorder.
	static void SetUpTestSuite() { ClassDB::register_class<ChoiceRecorder>(); }

	void SetUp() override {
		// The base comes first, since root() is used right after it.
		qv_test::EngineTest::SetUp();
		recorder = memnew(ChoiceRecorder);
		root()->add_child(recorder);
	}

	// The new node becomes a child of the root, which owns it from then on, so the tests never
	// free what they get from here.
	template <typename T>
	T *add() {
		T *node = memnew(T);
		root()->add_child(node);
		return node;
	}

	// Connects whichever of the three signals the button has. A failed ASSERT_EQ in here leaves
	// only this function; the calling test is marked as failed but runs on.
	void listen(BaseButton *p_button) {
		const std::pair<const char *, const char *> handlers[] = { { "item_selected", "on_item_selected" },
			{ "toggled", "on_toggled" }, { "pressed", "on_pressed" } };
		for (const auto &[signal, method] : handlers) {
			// A plain button or check button has no "item_selected", so the signal is looked up
			// before it is connected.
			if (p_button->has_signal(signal)) {
				ASSERT_EQ(p_button->connect(signal, Callable(recorder, method)), OK);
			}
		}
	}
};

TEST_F(GuiChoiceTest, OptionButtonItemsIdsAndSelection) {
	auto *options = add<OptionButton>();
	listen(options);
	EXPECT_EQ(options->get_selected(), -1);
	EXPECT_EQ(options->get_selected_id(), -1);

	options->add_item("Mic A");
	EXPECT_EQ(options->get_selected(), 0) << "the first item is selected as it comes";
	EXPECT_EQ(options->get_text(), String("Mic A"));
	// The id 7 differs from the index 1, so the lookups by id and by index below cannot be
	// mistaken for each other.
	options->add_item("Mic B", 7);
	options->add_item("Mic C");
	EXPECT_EQ(options->get_selected(), 0) << "later items leave the selection";
	EXPECT_EQ(options->get_item_count(), 3);
	EXPECT_EQ(options->get_item_text(1), String("Mic B"));
	EXPECT_EQ(options->get_item_id(0), 0);
	EXPECT_EQ(options->get_item_id(1), 7);
	EXPECT_EQ(options->get_item_id(2), 2) << "without an id the index is the id";
	EXPECT_EQ(options->get_item_index(7), 1);
	// An unknown id gives -1, and an index one past the last item gives an empty text.
	EXPECT_EQ(options->get_item_index(9), -1);
	EXPECT_EQ(options->get_item_text(3), String());

	options->select(1);
	EXPECT_EQ(options->get_selected(), 1);
	EXPECT_EQ(options->get_selected_id(), 7);
	EXPECT_EQ(options->get_text(), String("Mic B"));
	options->select(5);
	EXPECT_EQ(options->get_selected(), 1) << "an index outside the items changes nothing";
	// Item 1 is the selected one, so the text the button shows has to follow the new item text.
	options->set_item_text(1, "Mic B2");
	EXPECT_EQ(options->get_text(), String("Mic B2"));

	options->clear();
	EXPECT_EQ(options->get_item_count(), 0);
	EXPECT_EQ(options->get_selected(), -1);
	EXPECT_EQ(options->get_text(), String());
	options->add_item("Default");
	EXPECT_EQ(options->get_selected(), 0) << "after clearing, the first item is selected again";
	EXPECT_TRUE(recorder->events.empty()) << "selection from code is silent";
}

TEST_F(GuiChoiceTest, APickByThePlayerSelectsAndSignals) {
	auto *options = add<OptionButton>();
	listen(options);
	for (const char *name : { "A", "B", "C" }) {
		options->add_item(name);
	}
	// The result tells whether the pick was possible, not whether it changed anything: it is false
	// for an index outside 0 to 2, for a disabled button and for null.
	EXPECT_TRUE(standin::choose_item(options, 2));
	EXPECT_EQ(options->get_selected(), 2);
	EXPECT_EQ(options->get_text(), String("C"));
	EXPECT_TRUE(standin::choose_item(options, 2)) << "picking the selected item again is no change";
	EXPECT_FALSE(standin::choose_item(options, 3));
	EXPECT_FALSE(standin::choose_item(options, -1));
	// Index 0 is a valid item, so only the disabled state can be the cause of the refusal here.
	options->set_disabled(true);
	EXPECT_FALSE(standin::choose_item(options, 0));
	EXPECT_FALSE(standin::choose_item(nullptr, 0));
	EXPECT_EQ(options->get_selected(), 2);
	options->set_disabled(false);
	EXPECT_TRUE(standin::choose_item(options, 0));
	// Three picks returned true but only two are recorded: repeating index 2 emitted nothing, and
	// neither did the refused picks.
	EXPECT_EQ(recorder->events, (std::vector<std::string>{ "selected 2", "selected 0" }));
}

TEST_F(GuiChoiceTest, ToggleModeButtons) {
	auto *plain = add<Button>();
	listen(plain);
	plain->set_pressed(true);
	EXPECT_FALSE(plain->is_pressed()) << "outside toggle mode a button stays released";
	// Outside toggle mode a press emits "pressed" alone. The list below also shows that the
	// set_pressed(true) before it emitted nothing.
	EXPECT_TRUE(standin::press_button(plain));
	EXPECT_FALSE(plain->is_pressed());
	EXPECT_EQ(recorder->events, (std::vector<std::string>{ "pressed" }));
	// The check button reports to the same recorder, so the plain button's event is dropped first.
	recorder->events.clear();

	auto *check = add<CheckButton>();
	listen(check);
	EXPECT_TRUE(check->is_toggle_mode());
	EXPECT_FALSE(check->is_pressed());
	check->set_pressed(true);
	check->set_pressed(true); // unchanged: no signal
	EXPECT_TRUE(check->is_pressed());
	// Releases the button without an event, so the next press turns it on again and adds a second
	// "toggled on".
	check->set_pressed_no_signal(false);
	EXPECT_FALSE(check->is_pressed());
	EXPECT_TRUE(standin::press_button(check));
	EXPECT_TRUE(check->is_pressed());
	EXPECT_TRUE(standin::press_button(check));
	EXPECT_FALSE(check->is_pressed());
	check->set_disabled(true);
	EXPECT_FALSE(standin::press_button(check));
	EXPECT_FALSE(check->is_pressed());
	check->set_disabled(false);
	check->set_pressed(true);
	check->set_toggle_mode(false);
	EXPECT_FALSE(check->is_pressed()) << "leaving toggle mode releases the button";
	// In order: one "toggled on" from the two set_pressed(true) calls, a pair from the press that
	// turns it on, a pair from the press that turns it off, then the last set_pressed(true) and
	// the end of toggle mode. Within a press "toggled" comes before "pressed", and the disabled
	// press adds nothing.
	EXPECT_EQ(recorder->events, (std::vector<std::string>{ "toggled on", "toggled on", "pressed", "toggled off", "pressed",
										 "toggled on", "toggled off" }));
}

// A scene sets toggle mode before it presses the button, as the engine's
// property order has it; the colour and the modulate come through too.
TEST_F(GuiChoiceTest, SceneFilePropertiesReachTheSetters) {
	auto *button = add<Button>();
	// In the other order the press would be lost, because a button outside toggle mode ignores
	// set_pressed(true).
	button->set("toggle_mode", true);
	button->set("button_pressed", true);
	EXPECT_TRUE(button->is_pressed());
	EXPECT_TRUE(bool(button->get("button_pressed")));

	// A check button starts in toggle mode, so its pressed state can be set with no other property
	// before it.
	auto *check = add<CheckButton>();
	check->set("button_pressed", true);
	EXPECT_TRUE(check->is_pressed());

	auto *rect = add<ColorRect>();
	EXPECT_EQ(rect->get_color(), Color(1, 1, 1, 1));
	EXPECT_EQ(rect->get_modulate(), Color(1, 1, 1, 1));
	rect->set("color", Color(0.2f, 0.8f, 0.1f, 1));
	rect->set("modulate", Color(1, 1, 1, 0.5f));
	EXPECT_EQ(rect->get_color(), Color(0.2f, 0.8f, 0.1f, 1));
	EXPECT_EQ(rect->get_modulate(), Color(1, 1, 1, 0.5f));
	EXPECT_EQ(Color(rect->get("color")), Color(0.2f, 0.8f, 0.1f, 1));

	auto *label = add<Label>();
	label->set_modulate(Color(255, 0, 0, 1)); // channels kept unclamped
	EXPECT_EQ(label->get_modulate(), Color(255, 0, 0, 1));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(GuiChoiceTest, TheChoiceWidgetsAreButtonsAndControls) {
	qv_test::expect_registered_as<OptionButton, Button, Control>("OptionButton");
	qv_test::expect_registered_as<CheckButton, Button, Control>("CheckButton");
	qv_test::expect_registered_as<ColorRect, Control>("ColorRect");
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

} // namespace
