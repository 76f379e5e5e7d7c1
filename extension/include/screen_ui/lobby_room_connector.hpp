#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/string.hpp>

#include <string>

namespace godot {
class Button;
} // namespace godot

class FocusLineEdit;

// The lobby's room code bar: the room code input with the join, leave and
// reset buttons. It announces join and leave requests and typing in the
// input, and shows the key of the room the player is in; the lobby screen
// decides and sets its look (loading, offline, online). Main thread only.
class LobbyRoomConnector : public godot::Control {
	GDCLASS(LobbyRoomConnector, godot::Control)

	// Children of the scene; null when missing or of another type.
	FocusLineEdit *lobby_code_text_edit_ = nullptr;
	godot::Button *join_lobby_button_ = nullptr;
	godot::Button *leave_lobby_button_ = nullptr;
	godot::Button *reset_button_ = nullptr;
	// The key of the player's room as the Sync service gave it.
	std::string current_game_room_key_;

	// Input text and editability, and the three buttons' disabled flag.
	void set_look(const godot::String &p_text, bool p_editable, bool p_buttons_disabled);

protected:
	static void _bind_methods();

public:
	LobbyRoomConnector() = default;
	~LobbyRoomConnector() override = default;

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	void set_loading();
	void set_offline();
	void set_online();
	void lock_ui(bool p_locked);
	void set_game_room_key(const godot::String &p_key);
	const std::string &get_game_room_key() const;
	void enable_join_button(bool p_enabled);
	void enable_leave_button(bool p_enabled);
	void display_current_game_room_key();
	// Whether the player is typing in the room code input.
	bool is_typing() const;

	// Handlers of the children's signals.
	void on_join_lobby_button_clicked();
	void on_leave_lobby_button_clicked();
	void on_reset_lobby_button_clicked();
	void lobby_code_text_input_focus_changed(bool p_is_focused);
};
