#pragma once

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/input_event_with_modifiers.hpp>

namespace godot {

// A key pressed or released. An action's key event is matched by its keycode,
// or, when that is KEY_NONE, by its physical keycode, or, when both are, by
// its key label. A key that types a character carries it as its unicode
// (0 for none), which a focused line edit inserts.
class InputEventKey : public InputEventWithModifiers {
	GDCLASS(InputEventKey, InputEventWithModifiers)

	bool pressed_ = false;
	bool echo_ = false;
	Key keycode_ = KEY_NONE;
	Key physical_keycode_ = KEY_NONE;
	Key key_label_ = KEY_NONE;
	char32_t unicode_ = 0;

protected:
	static void _bind_methods();

	bool _standin_action_match(const InputEvent *p_event, bool p_exact_match, bool *r_pressed) const override;

public:
	~InputEventKey() override;

	void set_pressed(bool p_pressed) { pressed_ = p_pressed; }
	bool is_pressed() const override { return pressed_; }
	void set_echo(bool p_echo) { echo_ = p_echo; }
	bool is_echo() const override { return echo_; }
	void set_keycode(Key p_keycode) { keycode_ = p_keycode; }
	Key get_keycode() const { return keycode_; }
	void set_physical_keycode(Key p_keycode) { physical_keycode_ = p_keycode; }
	Key get_physical_keycode() const { return physical_keycode_; }
	void set_key_label(Key p_label) { key_label_ = p_label; }
	Key get_key_label() const { return key_label_; }
	void set_unicode(char32_t p_unicode) { unicode_ = p_unicode; }
	char32_t get_unicode() const { return unicode_; }
};

} // namespace godot
