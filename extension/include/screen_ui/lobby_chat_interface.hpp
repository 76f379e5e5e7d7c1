#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/string.hpp>

#include <string>
#include <string_view>

namespace godot {
class ItemList;
class ScrollContainer;
class VScrollBar;
} // namespace godot

class FocusLineEdit;

// The lobby chat: a scrolling list of message lines (errors in red, the rest
// in white) above an input line. It announces each non-empty submitted line
// and typing in the input, and keeps the list scrolled to its newest line;
// the lobby screen sends the lines and sets its look (loading, offline,
// online). Main thread only.
class LobbyChatInterface : public godot::Control {
	GDCLASS(LobbyChatInterface, godot::Control)

	// Children of the scene (and the container's scroll bar); null when
	// missing or of another type.
	godot::ScrollContainer *scroll_container_ = nullptr;
	godot::VScrollBar *scroll_bar_ = nullptr;
	godot::ItemList *chat_messages_list_ = nullptr;
	FocusLineEdit *chat_messages_line_edit_ = nullptr;

	// Clears the list and locks the input showing the text.
	void set_locked(const godot::String &p_text);
	// Appends one line in red for an error, in white otherwise.
	void append_line(const godot::String &p_text, bool p_is_error);

protected:
	static void _bind_methods();

public:
	LobbyChatInterface() = default;
	~LobbyChatInterface() override = default;

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	void set_loading();
	void set_offline();
	// Leaves an input that is already editable as it is.
	void set_online();
	void reset_text_input();
	void add_message(const char *p_text, bool p_is_error);
	void add_message(std::string_view p_text, bool p_is_error);
	void add_message(const std::string &p_text, bool p_is_error);
	void add_message(const godot::String &p_text, bool p_is_error);
	void clear();
	// Whether the player is typing in the message input.
	bool is_typing() const;

	// Handlers of the children's signals.
	void on_new_message_received(const godot::String &p_message);
	void on_scrollbar_size_changed();
	void chat_text_input_focus_changed(bool p_is_focused);
};
