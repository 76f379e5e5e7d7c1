/*
 * Drives the lobby code field with its join, leave and reset buttons, and turns clicks and focus
 * changes into signals for the owning screen. _ready looks up the controls and connects them, and
 * each setter tolerates a control that was not found. The field's text and the stored room key are
 * separate: the player may overwrite the text, while the key changes through set_game_room_key
 * alone. Reset copies the key back into the field.
 */
#include "screen_ui/lobby_room_connector.hpp"

#include "screen_ui/focus_line_edit.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

namespace {

constexpr const char *JOIN_SIGNAL = "join_button_clicked";
constexpr const char *LEAVE_SIGNAL = "leave_button_clicked";
// Serves twice: it is the signal listened for on the text field and the one this node emits, so
// the focus change keeps its name on the way up.
constexpr const char *FOCUS_TYPING_SIGNAL = "signal_is_focus_typing";
constexpr const char *LOADING_TEXT = "LOADING...";
constexpr const char *OFFLINE_TEXT = "OFFLINE";

// These names are used both for binding and for the Callables in _ready, which must match for the
// connections to find their methods.
const char *const JOIN_HANDLER =
		FunctionNameResolver::resolve<LobbyRoomConnector, &LobbyRoomConnector::on_join_lobby_button_clicked>();
const char *const LEAVE_HANDLER =
		FunctionNameResolver::resolve<LobbyRoomConnector, &LobbyRoomConnector::on_leave_lobby_button_clicked>();
const char *const RESET_HANDLER =
		FunctionNameResolver::resolve<LobbyRoomConnector, &LobbyRoomConnector::on_reset_lobby_button_clicked>();
const char *const FOCUS_HANDLER =
		FunctionNameResolver::resolve<LobbyRoomConnector, &LobbyRoomConnector::lobby_code_text_input_focus_changed>();

// Gives null for a missing node as well as for one of another type, so callers need a single
// check.
template <typename T>
T *child(godot::Node *p_parent, const char *p_name) {
	return godot::Object::cast_to<T>(p_parent->get_node_or_null(p_name));
}

void set_disabled(godot::Button *p_button, bool p_disabled) {
	if (p_button != nullptr) {
		p_button->set_disabled(p_disabled);
	}
}

} // namespace

void LobbyRoomConnector::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	using godot::MethodInfo;
	using godot::PropertyInfo;
	using godot::Variant;
	ClassDB::bind_method(D_METHOD(JOIN_HANDLER), &LobbyRoomConnector::on_join_lobby_button_clicked);
	ClassDB::bind_method(D_METHOD(LEAVE_HANDLER), &LobbyRoomConnector::on_leave_lobby_button_clicked);
	ClassDB::bind_method(D_METHOD(RESET_HANDLER), &LobbyRoomConnector::on_reset_lobby_button_clicked);
	ClassDB::bind_method(D_METHOD(FOCUS_HANDLER, "is_focused"), &LobbyRoomConnector::lobby_code_text_input_focus_changed);
	ADD_SIGNAL(MethodInfo(JOIN_SIGNAL, PropertyInfo(Variant::STRING, "gameRoomKey")));
	ADD_SIGNAL(MethodInfo(LEAVE_SIGNAL));
	ADD_SIGNAL(MethodInfo(FOCUS_TYPING_SIGNAL, PropertyInfo(Variant::BOOL, "is_focused")));
}

void LobbyRoomConnector::_enter_tree() {}

void LobbyRoomConnector::_exit_tree() {}

// The four children are searched directly under this node by name, so renaming or moving one in
// the scene leaves its pointer null.
void LobbyRoomConnector::_ready() {
	join_lobby_button_ = child<godot::Button>(this, "JoinLobbyButton");
	leave_lobby_button_ = child<godot::Button>(this, "LeaveLobbyButton");
	reset_button_ = child<godot::Button>(this, "ResetButton");
	lobby_code_text_edit_ = child<FocusLineEdit>(this, "LobbyCodeTextEdit");
	GDUtil::connect(lobby_code_text_edit_, FOCUS_TYPING_SIGNAL, godot::Callable(this, FOCUS_HANDLER), 0);
	GDUtil::connect(join_lobby_button_, "pressed", godot::Callable(this, JOIN_HANDLER), 0);
	GDUtil::connect(leave_lobby_button_, "pressed", godot::Callable(this, LEAVE_HANDLER), 0);
	GDUtil::connect(reset_button_, "pressed", godot::Callable(this, RESET_HANDLER), 0);
}

// Sets text, editability and buttons together, so a switch between loading, offline and online
// leaves nothing over from the previous look. The stored room key is not changed.
void LobbyRoomConnector::set_look(const godot::String &p_text, bool p_editable, bool p_buttons_disabled) {
	if (lobby_code_text_edit_ != nullptr) {
		lobby_code_text_edit_->set_text(p_text);
		lobby_code_text_edit_->set_editable(p_editable);
	}
	set_disabled(join_lobby_button_, p_buttons_disabled);
	set_disabled(leave_lobby_button_, p_buttons_disabled);
	set_disabled(reset_button_, p_buttons_disabled);
}

void LobbyRoomConnector::set_loading() {
	set_look(LOADING_TEXT, false, true);
}

void LobbyRoomConnector::set_offline() {
	set_look(OFFLINE_TEXT, false, true);
}

// Empties the field to make room for a code. A key set earlier stays stored, so reset can still
// bring it back; to show a key at once, call set_game_room_key after this.
void LobbyRoomConnector::set_online() {
	set_look(godot::String(), true, false);
}

// Unlike set_look this leaves the text alone, so a half-typed code survives a lock and unlock.
// Unlocking enables all three buttons, whatever enable_join_button or enable_leave_button had set
// before.
void LobbyRoomConnector::lock_ui(bool p_locked) {
	if (lobby_code_text_edit_ != nullptr) {
		lobby_code_text_edit_->set_editable(!p_locked);
	}
	set_disabled(join_lobby_button_, p_locked);
	set_disabled(leave_lobby_button_, p_locked);
	set_disabled(reset_button_, p_locked);
}

// Overwrites whatever is in the field. The key is stored even when the field is missing, so
// get_game_room_key does not depend on the control.
void LobbyRoomConnector::set_game_room_key(const godot::String &p_key) {
	if (lobby_code_text_edit_ != nullptr) {
		lobby_code_text_edit_->set_text(p_key);
	}
	current_game_room_key_ = GDStringUtil::to_string(p_key);
}

// Returns the stored key, not the text on display. The reference points at the member, so its
// content changes with the next set_game_room_key.
const std::string &LobbyRoomConnector::get_game_room_key() const {
	return current_game_room_key_;
}

// Takes the opposite sense of the button's own disabled flag, hence the negation. The next
// set_look or lock_ui overrides it.
void LobbyRoomConnector::enable_join_button(bool p_enabled) {
	set_disabled(join_lobby_button_, !p_enabled);
}

void LobbyRoomConnector::enable_leave_button(bool p_enabled) {
	set_disabled(leave_lobby_button_, !p_enabled);
}

void LobbyRoomConnector::display_current_game_room_key() {
	if (lobby_code_text_edit_ != nullptr) {
		lobby_code_text_edit_->set_text(GDStringUtil::to_string(current_game_room_key_));
	}
}

bool LobbyRoomConnector::is_typing() const {
	return lobby_code_text_edit_ != nullptr && lobby_code_text_edit_->is_typing();
}

// The code goes out as typed: the lobby screen decides what to do with it.
void LobbyRoomConnector::on_join_lobby_button_clicked() {
	// Reads the field and not current_game_room_key_, because the player joins with the code just
	// typed.
	const godot::String code = lobby_code_text_edit_ != nullptr ? lobby_code_text_edit_->get_text() : godot::String();
	GDUtil::emit_signal(this, JOIN_SIGNAL, code);
}

void LobbyRoomConnector::on_leave_lobby_button_clicked() {
	GDUtil::emit_signal(this, LEAVE_SIGNAL);
}

// Whatever the player typed gives way to the room's key.
void LobbyRoomConnector::on_reset_lobby_button_clicked() {
	display_current_game_room_key();
}

void LobbyRoomConnector::lobby_code_text_input_focus_changed(bool p_is_focused) {
	GDUtil::emit_signal(this, FOCUS_TYPING_SIGNAL, p_is_focused);
}
