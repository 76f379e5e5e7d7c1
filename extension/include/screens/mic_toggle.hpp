#pragma once

#include <godot_cpp/classes/area2d.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>

#include <cstdint>

namespace godot {
class Node;
class Sprite2D;
} // namespace godot

// The microphone icon of the lobby and the game screen. It reports whether the
// player wants the microphone on through "signal_mic_capture_toggle": a tap on
// its shape switches it on or off, the "voice_chat" action holds it on while
// pressed. Its screen decides whether capture really starts. The two icons
// load on the engine's loader threads and are polled here; everything else
// runs on the main thread.
class MicToggle : public godot::Area2D {
	GDCLASS(MicToggle, godot::Area2D)

	bool default_enabled_ = false;
	bool toggled_ = false;
	bool holding_voice_chat_key_ = false;
	bool process_mic_keybinding_shortcut_ = true;
	godot::Sprite2D *mic_sprite_ = nullptr;
	godot::Ref<godot::Resource> mic_on_texture_;
	godot::Ref<godot::Resource> mic_off_texture_;

	// Shows the icon of the state, then emits it.
	void report(bool p_enabled);

protected:
	static void _bind_methods();

public:
	static constexpr const char *MIC_ON_TEXTURE = "res://images/mic_capture_enabled.png";
	static constexpr const char *MIC_OFF_TEXTURE = "res://images/mic_capture_disabled.png";

	MicToggle() = default;
	~MicToggle() override;

	void set_default_enabled(bool p_enabled);
	// The "voice_chat" action is listened to only while the player is not
	// typing.
	void set_process_mic_keybinding_shortcut(bool p_is_typing);
	void set_holding_down_voice_chat_key(bool p_holding);
	void toggle_changed();
	void set_toggling_voice_icon(bool p_toggled);
	void set_mic_texture(bool p_enabled);
	bool request_load_textures();
	void poll_load_texture(const char *p_path);

	// The handler of the toggle's own "input_event": a touch on its shape.
	void event_input(const godot::Node *p_viewport, const godot::Ref<godot::InputEvent> &p_event, int64_t p_shape_idx);

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
	void _input(const godot::Ref<godot::InputEvent> &p_event) override;
};
