#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/color.hpp>
#include <godot_cpp/variant/string.hpp>

#include <fmt/ostream.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace godot {
class Button;
class Label;
class Slider;
class TextureRect;
} // namespace godot

class Settings;

// One row of the lobby's player list and the lobby's record of that player:
// the name and level are the texts of its labels and the owner flag is the
// visibility of its owner mark. Its buttons, a tap on the avatar and the
// volume slider only announce what the player asked for; the lobby screen
// decides. Images load on the engine's threaded loader and show from the
// next refresh (every 20th frame) on. Main thread only.
class LobbyPlayer : public godot::Control {
	GDCLASS(LobbyPlayer, godot::Control)

public:
	enum MicrophoneState : int32_t {
		IDLE = 0,
		ACTIVE = 1,
		DISABLED = 2, // derived from the slider standing at 0, never stored
	};

	static constexpr int32_t CHARACTER_COUNT = 6;
	static constexpr uint64_t REFRESH_FRAMES = 20;
	static constexpr const char *AVATAR_PATH_FORMAT = "res://images/avatars/{}.png";
	static constexpr const char *MIC_ACTIVE_PATH = "res://images/lobby_mic/mic_active.png";
	static constexpr const char *MIC_IDLE_PATH = "res://images/lobby_mic/mic_idle.png";
	static constexpr const char *MIC_DISABLED_PATH = "res://images/lobby_mic/mic_disabled.png";

private:
	int64_t player_id_ = 0;
	bool is_ready_ = false;
	bool local_authority_ = false;
	int32_t character_id_ = 0; // always 0 to CHARACTER_COUNT - 1
	// Children of the row's scene; null when missing or of another type.
	godot::Button *kick_button_ = nullptr;
	godot::Button *ready_button_ = nullptr;
	godot::Button *owner_button_ = nullptr;
	godot::TextureRect *lobby_owner_image_ = nullptr;
	godot::TextureRect *avatar_image_ = nullptr;
	godot::Label *status_label_ = nullptr;
	godot::Label *player_name_label_ = nullptr;
	godot::Label *player_level_label_ = nullptr;
	godot::TextureRect *mic_image_ = nullptr;
	godot::Slider *output_boost_slider_ = nullptr;
	godot::Label *output_boost_label_ = nullptr;
	// The /root/Settings singleton; null inside the editor.
	Settings *settings_ = nullptr;
	MicrophoneState microphone_state_ = IDLE;

	void update_avatar_image();
	void update_microphone_image();

protected:
	static void _bind_methods();

public:
	LobbyPlayer() = default;
	~LobbyPlayer() override = default;

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	int64_t get_player_id() const;
	// Also renames the node to the id in decimal: the list finds rows by name.
	void set_player_id(int64_t p_id);
	godot::String get_player_name() const;
	void set_player_name(const godot::String &p_name);
	void set_player_name_text_colour(const godot::Color &p_colour);
	// The level label as a number; 1, with an error logged, when it is none.
	int32_t get_level() const;
	void set_player_level(int32_t p_level);
	bool is_lobby_owner() const;
	void set_is_lobby_owner(bool p_owner);
	void set_status_text(const godot::String &p_text);
	void set_status_text_colour(const godot::Color &p_colour);
	bool is_ready() const;
	// Shows the state on the status label; the ready button keeps its caption.
	void set_is_ready(bool p_ready);
	void update_ready_button_text();
	void toggle_ready();
	int32_t get_character_id() const;
	// Requests the avatar's load; an id outside 0 to 5 is refused.
	void set_character_id(int32_t p_id);
	void set_is_speaking(bool p_speaking);
	void boost_slider_value(double p_value);
	void set_local_authority(bool p_local);
	bool is_local_authority() const;
	void enable_kick_button(bool p_enabled);
	void enable_ready_button(bool p_enabled);
	void enable_make_owner_button(bool p_enabled);
	void update_microphone_ui();
	// 0 without voice chat, the player's boost on the local row, 1 elsewhere.
	void set_default_boost_slider_value();

	// Handlers of the children's signals.
	void kick_button_pressed();
	void ready_button_pressed();
	void owner_button_pressed();
	void character_input_event(const godot::Ref<godot::InputEvent> &p_event);
	void microphone_value_changed(float p_value);

	static const char *get_microphone_image(MicrophoneState p_state);
	// Shows the loaded image of the path, once its threaded load is done.
	static void update_image(godot::TextureRect *p_rect, std::string_view p_path);

	// The lobby order: the owner first, then by ascending player id.
	bool operator<(const LobbyPlayer &p_other) const;

	// The row's log text; switches the stream's boolalpha on.
	friend std::ostream &operator<<(std::ostream &p_stream, const LobbyPlayer &p_player);
};

template <>
struct fmt::formatter<LobbyPlayer> : fmt::ostream_formatter {};
