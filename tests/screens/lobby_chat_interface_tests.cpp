// The lobby chat on its project scene: lines submitted with Enter through
// the engine's input, the looks the lobby screen sets, the message lines and
// their colours, and the list following its newest line.

#include "support/engine_fixture.hpp"
#include "support/input_events.hpp"

#include "screen_ui/focus_line_edit.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "util/gd_colours.hpp"

#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scroll_container.hpp>
#include <godot_cpp/classes/v_scroll_bar.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>
#include <standin/text.hpp>

#include <string>
#include <string_view>
#include <vector>

using namespace godot;
using namespace std::string_literals;

namespace {

// The game's real scene, read from the project folder, so a renamed or missing child node makes
// SetUp fail.
constexpr const char *SCENE = "res://nodes/lobby_chat_interface/lobby_chat_interface.tscn";

// What the chat announced, in order.
class ChatListener : public Node {
	GDCLASS(ChatListener, Node)

protected:
	// The names bound here are the ones SetUp puts into its Callables; a method that is not bound
	// cannot be reached by name from a signal.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_message", "message"), &ChatListener::on_message);
		ClassDB::bind_method(D_METHOD("on_typing", "is_focused"), &ChatListener::on_typing);
	}

public:
	std::vector<std::string> heard;
	// The quotes make blank messages visible: three spaces are recorded as "message '   '".
	void on_message(const String &p_message) { heard.push_back("message '" + standin::utf8(p_message) + "'"); }
	void on_typing(bool p_is_focused) { heard.push_back(p_is_focused ? "typing" : "not typing"); }
	// Hands over the record and leaves it empty, so each check sees what was heard since the
	// previous one.
	std::vector<std::string> take() {
		std::vector<std::string> out;
		out.swap(heard);
		return out;
	}
};

using Heard = std::vector<std::string>;

class LobbyChatInterfaceTest : public qv_test::EngineTest {
protected:
	// The tree owns the nodes behind these pointers. They are looked up anew for each test and are
	// not freed here.
	LobbyChatInterface *chat_ = nullptr;
	ChatListener *listener_ = nullptr;
	ScrollContainer *scroll_ = nullptr;
	ItemList *list_ = nullptr;
	FocusLineEdit *input_ = nullptr;

	// The scene names the first two classes as node types, so they have to be known before SetUp
	// instantiates it.
	static void SetUpTestSuite() {
		ClassDB::register_class<FocusLineEdit>();
		ClassDB::register_class<LobbyChatInterface>();
		ClassDB::register_class<ChatListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		listener_ = memnew(ChatListener);
		root()->add_child(listener_);
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(SCENE);
		ASSERT_TRUE(scene.is_valid());
		chat_ = Object::cast_to<LobbyChatInterface>(scene->instantiate());
		// Ends SetUp when the root is not the chat class, since the following lines use the
		// pointer without a check.
		ASSERT_NE(chat_, nullptr);
		root()->add_child(chat_);
		scroll_ = chat_->get_node<ScrollContainer>("ScrollContainer");
		list_ = chat_->get_node<ItemList>("ScrollContainer/ChatMessagesList");
		input_ = chat_->get_node<FocusLineEdit>("ChatMessagesLineEdit");
		ASSERT_NE(scroll_, nullptr);
		ASSERT_NE(list_, nullptr);
		ASSERT_NE(input_, nullptr);
		// The listener is connected before the first frame runs, so nothing the chat announces
		// from then on is missed.
		ASSERT_EQ(chat_->connect("signal_new_message_received", Callable(listener_, "on_message")), OK);
		ASSERT_EQ(chat_->connect("signal_is_focus_typing", Callable(listener_, "on_typing")), OK);
		frames(1);
	}

	// The player types the text into the focused input and presses Enter,
	// through the engine's input.
	void submit(const char *p_text) {
		// Replaces the whole text, so a line left over from the last submit does not run into this
		// one. The Enter event is handled during the frame that follows, and the input must hold
		// the focus to get it.
		input_->set_text(String::utf8(p_text));
		Input::get_singleton()->parse_input_event(qv_test::enter_pressed());
		frames(1);
		// As the player does to type the next line.
		input_->release_focus();
		// Letting go and grabbing the focus again gives the input a fresh start for the next line.
		// It is also heard by the listener, so a call to submit adds a "not typing" and a "typing"
		// entry.
		input_->grab_focus();
	}

	std::vector<std::string> lines() const {
		std::vector<std::string> out;
		for (int32_t i = 0; i < list_->get_item_count(); ++i) {
			out.push_back(standin::utf8(list_->get_item_text(i)));
		}
		return out;
	}
};

TEST_F(LobbyChatInterfaceTest, OnlyNonEmptyLinesAreSentOnAndTheInputKeepsThem) {
	chat_->set_online();
	input_->grab_focus();
	// Drops the "typing" heard from grab_focus, so the record starts with the first submitted
	// line.
	listener_->take();
	submit("");
	submit("   ");
	submit("hello there");
	// The empty line leaves just the focus pair. Three spaces do count as a line and are passed on
	// untrimmed: text is dropped for having no characters, not for being blank.
	EXPECT_EQ(listener_->take(), Heard({ "not typing", "typing", "message '   '", "not typing", "typing",
										 "message 'hello there'", "not typing", "typing" }));
	EXPECT_EQ(input_->get_text(), String("hello there"));
	chat_->reset_text_input();
	EXPECT_EQ(input_->get_text(), String());
	EXPECT_TRUE(lines().empty()); // the lobby screen adds the lines it sends
}

TEST_F(LobbyChatInterfaceTest, TheLobbyScreenSetsItsLook) {
	enum class Look { LOADING, OFFLINE, ONLINE };
	// Two looks are set one after the other, because the result depends on the one before: going
	// online empties the input after loading but keeps it when already online.
	struct Case {
		const char *what;
		Look first;
		Look then;
		const char *text; // the input's text after both, the player having typed "typed" in between
		bool editable;
		bool list_cleared;
	};
	const std::vector<Case> cases = {
		{ "loading", Look::ONLINE, Look::LOADING, "LOADING...", false, true },
		{ "offline", Look::ONLINE, Look::OFFLINE, "OFFLINE", false, true },
		{ "online after loading empties the input", Look::LOADING, Look::ONLINE, "", true, false },
		{ "online again keeps what was typed", Look::ONLINE, Look::ONLINE, "typed", true, false },
	};
	const auto set = [this](Look p_look) {
		switch (p_look) {
			case Look::LOADING:
				chat_->set_loading();
				break;
			case Look::OFFLINE:
				chat_->set_offline();
				break;
			case Look::ONLINE:
				chat_->set_online();
				break;
		}
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		set(c.first);
		// A locked input is left alone, as a player could not type there. In the third case it
		// therefore still shows the loading text when the chat goes online, and that text must go.
		if (input_->is_editable()) {
			input_->set_text("typed");
		}
		// Puts one line in the list, so a look that clears the list can be told from one that does
		// not.
		chat_->add_message("earlier", false);
		set(c.then);
		EXPECT_EQ(standin::utf8(input_->get_text()), c.text);
		EXPECT_EQ(input_->is_editable(), c.editable);
		EXPECT_EQ(list_->get_item_count() == 0, c.list_cleared);
		// The cases share one chat, so the list is emptied before the next case.
		chat_->clear();
		EXPECT_EQ(list_->get_item_count(), 0);
	}
}

TEST_F(LobbyChatInterfaceTest, EveryKindOfTextBecomesOneLineRedForErrors) {
	// The s suffix keeps the zero inside, giving 12 characters; a plain literal converted to a
	// string would stop after "before".
	const std::string with_zero = "before\0after"s;
	chat_->add_message("plain C text", false);
	chat_->add_message(std::string_view(with_zero), true);
	chat_->add_message(with_zero, false);
	chat_->add_message(String::utf8("Grüße – ✓"), true);
	chat_->add_message(std::string("Grüße – ✓"), false);
	// The string view and the string both carry text after the zero, yet their lines end at it.
	// The accented text comes out the same from an engine string and from a UTF-8 one.
	EXPECT_EQ(lines(), std::vector<std::string>({ "plain C text", "before", "before", "Grüße – ✓", "Grüße – ✓" }));
	// One colour per line in the order added above, red where the second argument was true.
	const std::vector<Color> colours = { GDColours::WHITE, GDColours::RED, GDColours::WHITE, GDColours::RED,
		GDColours::WHITE };
	for (int32_t i = 0; i < list_->get_item_count(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(list_->get_item_custom_fg_color(i), colours[static_cast<size_t>(i)]);
		EXPECT_FALSE(list_->is_item_selectable(i));
		EXPECT_TRUE(list_->get_item_icon(i).is_null());
	}
	EXPECT_EQ(GDColours::RED, Color(255, 0, 0, 1));
	EXPECT_EQ(GDColours::WHITE, Color(255, 255, 255, 1));
}

TEST_F(LobbyChatInterfaceTest, TheListFollowsItsNewestLine) {
	VScrollBar *bar = scroll_->get_v_scroll_bar();
	chat_->add_message("one", false);
	// The scroll position is brought up to date in a frame, so it is read after one has run.
	frames(1);
	EXPECT_EQ(scroll_->get_v_scroll(), 0); // everything in view

	// Many more lines than the view holds, and no limit on their number.
	for (int i = 0; i < 200; ++i) {
		chat_->add_message(std::to_string(i), false);
	}
	frames(1);
	EXPECT_EQ(list_->get_item_count(), 201);
	// Makes sure the list really is taller than its view. Otherwise the bottom position would be 0
	// and the next check would pass without any scrolling.
	ASSERT_GT(bar->get_max(), bar->get_page());
	// The lowest position is the length of the content less the part in view: with a maximum of
	// 1000 and a page of 300 it would be 700.
	EXPECT_EQ(scroll_->get_v_scroll(), static_cast<int32_t>(bar->get_max() - bar->get_page()));
	const int32_t bottom = scroll_->get_v_scroll();

	// The player scrolls up; the next line brings the view back down.
	scroll_->set_v_scroll(0);
	chat_->add_message("newest", true);
	frames(1);
	// One more line makes the content taller, so the new bottom lies below the old one. Merely
	// returning to the old position would not be enough.
	EXPECT_GT(scroll_->get_v_scroll(), bottom);
	EXPECT_EQ(scroll_->get_v_scroll(), static_cast<int32_t>(bar->get_max() - bar->get_page()));

	// Going offline empties the list, so there is nothing left to scroll and the position falls
	// back to 0.
	chat_->set_offline();
	frames(1);
	EXPECT_EQ(scroll_->get_v_scroll(), 0);
}

TEST_F(LobbyChatInterfaceTest, TypingInTheInputIsPassedOn) {
	input_->grab_focus();
	// Heard without running a frame: the focus change is announced during grab_focus.
	EXPECT_EQ(listener_->take(), Heard({ "typing" }));
	// Touching outside the focused input: once from the touch, once from
	// the lost focus.
	Ref<InputEventScreenTouch> touch;
	touch.instantiate();
	// One pixel up and left of the input's corner, the nearest point that is surely outside it.
	touch->set_position(input_->get_global_rect().position - Vector2(1, 1));
	touch->set_pressed(true);
	Input::get_singleton()->parse_input_event(touch);
	frames(1);
	EXPECT_EQ(listener_->take(), Heard({ "not typing", "not typing" }));
	EXPECT_FALSE(input_->has_focus());
}

} // namespace
