/*
 * Shows the lobby chat as a list of coloured lines and hands each non-empty line the player
 * submits to listeners as a signal, without adding it to the list itself. _ready must run first,
 * as it finds the child nodes; the methods that use them later check for null and do nothing
 * without them. The text input is either locked with a status text or open for typing, and its
 * editable flag is the only record of which. Focus changes of the input are passed on under the
 * same signal name.
 */
#include "screen_ui/lobby_chat_interface.hpp"

#include "screen_ui/focus_line_edit.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/scroll_container.hpp>
#include <godot_cpp/classes/v_scroll_bar.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr const char *FOCUS_TYPING_SIGNAL = "signal_is_focus_typing";
constexpr const char *NEW_MESSAGE_SIGNAL = "signal_new_message_received";
constexpr const char *LOADING_TEXT = "LOADING...";
constexpr const char *OFFLINE_TEXT = "OFFLINE";

// Each name both registers its method in _bind_methods and builds the Callable in _ready, so the
// two have to stay the same string.
const char *const NEW_MESSAGE_HANDLER =
		FunctionNameResolver::resolve<LobbyChatInterface, &LobbyChatInterface::on_new_message_received>();
const char *const SCROLLBAR_HANDLER =
		FunctionNameResolver::resolve<LobbyChatInterface, &LobbyChatInterface::on_scrollbar_size_changed>();
const char *const FOCUS_HANDLER =
		FunctionNameResolver::resolve<LobbyChatInterface, &LobbyChatInterface::chat_text_input_focus_changed>();

// Gives null when the parent is null, the node is absent or it has another type, so lookups can be
// chained: without a ScrollContainer the message list is null too.
template <typename T>
T *child(godot::Node *p_parent, const char *p_name) {
	return p_parent != nullptr ? godot::Object::cast_to<T>(p_parent->get_node_or_null(p_name)) : nullptr;
}

} // namespace

void LobbyChatInterface::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	using godot::MethodInfo;
	using godot::PropertyInfo;
	using godot::Variant;
	ClassDB::bind_method(D_METHOD(NEW_MESSAGE_HANDLER, "message"), &LobbyChatInterface::on_new_message_received);
	ClassDB::bind_method(D_METHOD(SCROLLBAR_HANDLER), &LobbyChatInterface::on_scrollbar_size_changed);
	ClassDB::bind_method(D_METHOD(FOCUS_HANDLER, "is_focused"), &LobbyChatInterface::chat_text_input_focus_changed);
	ADD_SIGNAL(MethodInfo(FOCUS_TYPING_SIGNAL, PropertyInfo(Variant::BOOL, "is_focused")));
	ADD_SIGNAL(MethodInfo(NEW_MESSAGE_SIGNAL, PropertyInfo(Variant::STRING, "message")));
}

void LobbyChatInterface::_enter_tree() {}

void LobbyChatInterface::_exit_tree() {}

void LobbyChatInterface::_ready() {
	// The container comes first because both the scroll bar and the message list are reached
	// through it.
	scroll_container_ = child<godot::ScrollContainer>(this, "ScrollContainer");
	scroll_bar_ = scroll_container_ != nullptr ? scroll_container_->get_v_scroll_bar() : nullptr;
	GDUtil::connect(scroll_bar_, "changed", godot::Callable(this, SCROLLBAR_HANDLER), 0);
	chat_messages_list_ = child<godot::ItemList>(scroll_container_, "ChatMessagesList");
	chat_messages_line_edit_ = child<FocusLineEdit>(this, "ChatMessagesLineEdit");
	GDUtil::connect(chat_messages_line_edit_, FOCUS_TYPING_SIGNAL, godot::Callable(this, FOCUS_HANDLER), 0);
	GDUtil::connect(chat_messages_line_edit_, "text_submitted", godot::Callable(this, NEW_MESSAGE_HANDLER), 0);
}

// Drops the chat history and overwrites whatever was typed. The input left uneditable is what
// tells set_online that there is a lock to lift.
void LobbyChatInterface::set_locked(const godot::String &p_text) {
	clear();
	if (chat_messages_line_edit_ != nullptr) {
		chat_messages_line_edit_->set_text(p_text);
		chat_messages_line_edit_->set_editable(false);
	}
}

void LobbyChatInterface::set_loading() {
	set_locked(LOADING_TEXT);
}

void LobbyChatInterface::set_offline() {
	set_locked(OFFLINE_TEXT);
}

// What the player is typing survives a second call.
void LobbyChatInterface::set_online() {
	if (chat_messages_line_edit_ == nullptr || chat_messages_line_edit_->is_editable()) {
		return;
	}
	// Only reached when coming out of a lock, so the text removed here is the status text and not
	// the player's own.
	chat_messages_line_edit_->set_text(godot::String());
	chat_messages_line_edit_->set_editable(true);
}

void LobbyChatInterface::reset_text_input() {
	if (chat_messages_line_edit_ != nullptr) {
		chat_messages_line_edit_->set_text(godot::String());
	}
}

void LobbyChatInterface::add_message(const char *p_text, bool p_is_error) {
	// The text must be non-null and end in a zero byte, because string_view measures its length by
	// searching for one.
	add_message(std::string_view(p_text), p_is_error);
}

void LobbyChatInterface::add_message(std::string_view p_text, bool p_is_error) {
	append_line(GDStringUtil::to_string(p_text), p_is_error);
}

void LobbyChatInterface::add_message(const std::string &p_text, bool p_is_error) {
	append_line(GDStringUtil::to_string(p_text), p_is_error);
}

void LobbyChatInterface::add_message(const godot::String &p_text, bool p_is_error) {
	add_message(GDStringUtil::to_string(p_text), p_is_error);
}

// The line is not selectable; its colour tells errors from the rest.
void LobbyChatInterface::append_line(const godot::String &p_text, bool p_is_error) {
	if (chat_messages_list_ == nullptr) {
		return;
	}
	chat_messages_list_->add_item(p_text, godot::Ref<godot::Texture2D>(), false);
	// The new line is the last one: with three lines before, the count is now 4 and the index
	// coloured is 3.
	chat_messages_list_->set_item_custom_fg_color(
			chat_messages_list_->get_item_count() - 1, p_is_error ? GDColours::RED : GDColours::WHITE);
}

void LobbyChatInterface::clear() {
	if (chat_messages_list_ != nullptr) {
		chat_messages_list_->clear();
	}
}

// The input stores its flag before it emits, so a listener to the forwarded focus signal already
// gets the matching answer here.
bool LobbyChatInterface::is_typing() const {
	return chat_messages_line_edit_ != nullptr && chat_messages_line_edit_->is_typing();
}

// Empty lines go nowhere; the lobby screen empties the input when it sends.
void LobbyChatInterface::on_new_message_received(const godot::String &p_message) {
	if (p_message.is_empty()) {
		return;
	}
	GDUtil::emit_signal(this, NEW_MESSAGE_SIGNAL, p_message);
}

// Every growth of the list scrolls it to its newest line.
void LobbyChatInterface::on_scrollbar_size_changed() {
	// Scrolling waits for the bar's own signal because its maximum grows only once the list has
	// been laid out again. The maximum is the full content height and the bar clamps it to what
	// can be reached: with 900 of content in a view of 300, the position becomes 600.
	if (scroll_container_ != nullptr && scroll_bar_ != nullptr) {
		scroll_container_->set_v_scroll(static_cast<int32_t>(scroll_bar_->get_max()));
	}
}

void LobbyChatInterface::chat_text_input_focus_changed(bool p_is_focused) {
	GDUtil::emit_signal(this, FOCUS_TYPING_SIGNAL, p_is_focused);
}
