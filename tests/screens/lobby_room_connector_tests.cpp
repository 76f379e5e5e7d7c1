// The lobby's room code bar on its project scene: its looks as the lobby
// screen sets them, its buttons pressed, and the typing reports of its input.

#include "support/engine_fixture.hpp"

#include "screen_ui/focus_line_edit.hpp"
#include "screen_ui/lobby_room_connector.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/gui_press.hpp>
#include <standin/resource_dir.hpp>
#include <standin/text.hpp>

#include <ostream>
#include <string>
#include <vector>

using namespace godot;

namespace {

constexpr const char *SCENE = "res://nodes/lobby_room_connector/lobby_room_connector.tscn";

// What the bar announced, in order.
class ConnectorListener : public Node {
	GDCLASS(ConnectorListener, Node)

protected:
	static void _bind_methods() {
		// SetUp connects the signals through Callable(listener_, name), and such a Callable finds
		// a method by the name bound here. A handler left out of this list would be connected to
		// nothing it could call.
		ClassDB::bind_method(D_METHOD("on_join", "gameRoomKey"), &ConnectorListener::on_join);
		ClassDB::bind_method(D_METHOD("on_leave"), &ConnectorListener::on_leave);
		ClassDB::bind_method(D_METHOD("on_typing", "is_focused"), &ConnectorListener::on_typing);
	}

public:
	// The three handlers append here in the order the signals arrive. Tests compare the whole
	// list, so an extra, missing or reordered signal fails them.
	std::vector<std::string> heard;
	// The quotes keep an empty key and outer spaces visible: an empty key gives "join ''".
	void on_join(const String &p_key) { heard.push_back("join '" + standin::utf8(p_key) + "'"); }
	void on_leave() { heard.push_back("leave"); }
	void on_typing(bool p_is_focused) { heard.push_back(p_is_focused ? "typing" : "not typing"); }
	// Swapping with an empty vector clears the record as it is read, so each call returns what was
	// heard since the one before.
	std::vector<std::string> take() {
		std::vector<std::string> out;
		out.swap(heard);
		return out;
	}
};

using Heard = std::vector<std::string>;

// The input's text and editability and the join, leave and reset buttons'
// disabled flags.
struct Look {
	std::string text;
	bool editable;
	bool join_disabled;
	bool leave_disabled;
	bool reset_disabled;
	// Compares all five fields, so a case in the table has to state the complete look and not just
	// the part it changes.
	bool operator==(const Look &) const = default;
	// GoogleTest finds this by argument-dependent lookup and prints both looks field by field when
	// EXPECT_EQ fails.
	friend void PrintTo(const Look &p_look, std::ostream *p_out) {
		*p_out << "{ '" << p_look.text << "', editable " << p_look.editable << ", disabled join "
			   << p_look.join_disabled << " leave " << p_look.leave_disabled << " reset " << p_look.reset_disabled
			   << " }";
	}
};

// The pointers are borrowed: add_child hands the listener and the bar to the root, and the other
// controls are nodes inside the bar.
class LobbyRoomConnectorTest : public qv_test::EngineTest {
protected:
	LobbyRoomConnector *connector_ = nullptr;
	ConnectorListener *listener_ = nullptr;
	FocusLineEdit *input_ = nullptr;
	Button *join_ = nullptr;
	Button *leave_ = nullptr;
	Button *reset_ = nullptr;

	static void SetUpTestSuite() {
		// The classes have to be known before the scene is instantiated, or its nodes would not
		// come out as these types and the cast in SetUp would give null.
		ClassDB::register_class<FocusLineEdit>();
		ClassDB::register_class<LobbyRoomConnector>();
		ClassDB::register_class<ConnectorListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		listener_ = memnew(ConnectorListener);
		root()->add_child(listener_);
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(SCENE);
		ASSERT_TRUE(scene.is_valid());
		connector_ = Object::cast_to<LobbyRoomConnector>(scene->instantiate());
		ASSERT_NE(connector_, nullptr);
		root()->add_child(connector_);
		input_ = connector_->get_node<FocusLineEdit>("LobbyCodeTextEdit");
		join_ = connector_->get_node<Button>("JoinLobbyButton");
		leave_ = connector_->get_node<Button>("LeaveLobbyButton");
		reset_ = connector_->get_node<Button>("ResetButton");
		ASSERT_NE(input_, nullptr);
		ASSERT_NE(join_, nullptr);
		ASSERT_NE(leave_, nullptr);
		ASSERT_NE(reset_, nullptr);
		// The listener is connected after the bar has entered the tree, so a signal raised on
		// entering is not recorded. Comparing with OK also catches a signal that was renamed or
		// not declared.
		ASSERT_EQ(connector_->connect("join_button_clicked", Callable(listener_, "on_join")), OK);
		ASSERT_EQ(connector_->connect("leave_button_clicked", Callable(listener_, "on_leave")), OK);
		ASSERT_EQ(connector_->connect("signal_is_focus_typing", Callable(listener_, "on_typing")), OK);
	}

	// Reads the controls themselves and not the bar's own idea of its state, so it shows what a
	// player would see.
	Look look() const {
		return Look{ standin::utf8(input_->get_text()), input_->is_editable(), join_->is_disabled(),
			leave_->is_disabled(), reset_->is_disabled() };
	}
};

TEST_F(LobbyRoomConnectorTest, TheLobbyScreenSetsItsLook) {
	enum class Op { TYPE, LOADING, OFFLINE, ONLINE, LOCK, UNLOCK, JOIN_OFF, JOIN_ON, LEAVE_OFF, LEAVE_ON };
	struct Case {
		const char *what;
		std::vector<Op> ops;
		Look look;
	};
	using O = Op;
	// One bar runs through every row with no reset in between. Each row therefore opens with
	// ONLINE, OFFLINE or LOADING, which sets the text and all the flags. In the last row LOADING
	// disables everything, then JOIN_ON and LEAVE_ON free two buttons and leave the text, the
	// input and the reset button as they were.
	const std::vector<Case> cases = {
		{ "loading", { O::ONLINE, O::TYPE, O::LOADING }, { "LOADING...", false, true, true, true } },
		{ "offline", { O::ONLINE, O::TYPE, O::OFFLINE }, { "OFFLINE", false, true, true, true } },
		{ "online after offline", { O::OFFLINE, O::ONLINE }, { "", true, false, false, false } },
		{ "online empties what was typed", { O::ONLINE, O::TYPE, O::ONLINE }, { "", true, false, false, false } },
		{ "locked", { O::ONLINE, O::TYPE, O::LOCK }, { "typed", false, true, true, true } },
		{ "unlocked while offline keeps the text", { O::OFFLINE, O::UNLOCK }, { "OFFLINE", true, false, false, false } },
		{ "join off", { O::ONLINE, O::TYPE, O::JOIN_OFF }, { "typed", true, true, false, false } },
		{ "leave off", { O::ONLINE, O::TYPE, O::LEAVE_OFF }, { "typed", true, false, true, false } },
		{ "both back on", { O::LOADING, O::JOIN_ON, O::LEAVE_ON }, { "LOADING...", false, false, false, true } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		for (Op op : c.ops) {
			switch (op) {
				case O::LOADING:
					connector_->set_loading();
					break;
				case O::OFFLINE:
					connector_->set_offline();
					break;
				case O::TYPE:
					input_->set_text("typed"); // what the player typed
					break;
				case O::ONLINE:
					connector_->set_online();
					break;
				case O::LOCK:
					connector_->lock_ui(true);
					break;
				case O::UNLOCK:
					connector_->lock_ui(false);
					break;
				case O::JOIN_OFF:
					connector_->enable_join_button(false);
					break;
				case O::JOIN_ON:
					connector_->enable_join_button(true);
					break;
				case O::LEAVE_OFF:
					connector_->enable_leave_button(false);
					break;
				case O::LEAVE_ON:
					connector_->enable_leave_button(true);
					break;
			}
		}
		EXPECT_EQ(look(), c.look);
	}
	// Taken once after the whole table: none of these calls may raise a join, leave or typing
	// signal.
	EXPECT_EQ(listener_->take(), Heard());
}

TEST_F(LobbyRoomConnectorTest, JoinSendsTheCodeAsTypedAndLeaveSendsNothing) {
	connector_->set_online();
	// The empty and the padded code show that the bar neither rejects nor trims what it sends.
	for (const char *code : { "", " ab12 ", "ROOM-7" }) {
		input_->set_text(String::utf8(code));
		EXPECT_TRUE(standin::press_button(join_));
	}
	EXPECT_TRUE(standin::press_button(leave_));
	EXPECT_EQ(listener_->take(), Heard({ "join ''", "join ' ab12 '", "join 'ROOM-7'", "leave" }));
	// Typed text and the stored key are separate: three codes were sent and the key is still
	// empty.
	EXPECT_EQ(connector_->get_game_room_key(), "");

	// Locking disables both buttons, so a press is refused and no signal follows.
	connector_->lock_ui(true);
	EXPECT_FALSE(standin::press_button(join_));
	EXPECT_FALSE(standin::press_button(leave_));
	EXPECT_EQ(listener_->take(), Heard());
}

TEST_F(LobbyRoomConnectorTest, ResetPutsTheRoomsKeyBackInPlaceOfWhatWasTyped) {
	connector_->set_online();
	input_->set_text("typed");
	ASSERT_TRUE(standin::press_button(reset_));
	EXPECT_EQ(input_->get_text(), String()); // no key yet

	// Setting the key stores it and shows it at once. The characters outside ASCII check that it
	// survives the conversions both ways.
	connector_->set_game_room_key(String::utf8("Ünï-€42"));
	EXPECT_EQ(input_->get_text(), String::utf8("Ünï-€42"));
	EXPECT_EQ(connector_->get_game_room_key(), "Ünï-€42");
	input_->set_text("other");
	ASSERT_TRUE(standin::press_button(reset_));
	EXPECT_EQ(input_->get_text(), String::utf8("Ünï-€42"));

	// The key outlives the looks.
	connector_->set_offline();
	// Going online empties the input but leaves the stored key alone, which is why
	// display_current_game_room_key can bring it back.
	connector_->set_online();
	EXPECT_EQ(input_->get_text(), String());
	connector_->display_current_game_room_key();
	EXPECT_EQ(input_->get_text(), String::utf8("Ünï-€42"));
	EXPECT_EQ(listener_->take(), Heard());
}

TEST_F(LobbyRoomConnectorTest, TypingInTheInputIsPassedOn) {
	input_->grab_focus();
	EXPECT_EQ(listener_->take(), Heard({ "typing" }));
	Ref<InputEventScreenTouch> touch;
	touch.instantiate();
	const Rect2 rect = input_->get_global_rect();
	// One unit right of and below the far corner, so just outside the input: a rect at (10, 10)
	// sized (100, 30) is touched at (111, 41).
	touch->set_position(rect.position + rect.size + Vector2(1, 1));
	touch->set_pressed(true);
	Input::get_singleton()->parse_input_event(touch);
	frames(1);
	// A single touch outside yields two reports, so whoever handles the signal has to accept the
	// same value twice in a row.
	EXPECT_EQ(listener_->take(), Heard({ "not typing", "not typing" }));
}

} // namespace
