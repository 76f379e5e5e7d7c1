/*
 * Adds four independent flags, shift, ctrl, alt and meta, to a window event, each off until its
 * setter turns it on. Setting one leaves the others alone, so a combination such as ctrl with
 * shift takes two calls. Derived events can read the flags together through the protected mask
 * instead of asking each getter.
 */
#pragma once

#include <godot_cpp/classes/input_event_from_window.hpp>

#include <cstdint>

namespace godot {

// An input event with the state of the modifier keys.
class InputEventWithModifiers : public InputEventFromWindow {
	GDCLASS(InputEventWithModifiers, InputEventFromWindow)

	bool shift_pressed_ = false;
	bool ctrl_pressed_ = false;
	bool alt_pressed_ = false;
	bool meta_pressed_ = false;

protected:
	static void _bind_methods();

	// The pressed modifiers as a bit set.
	uint32_t _standin_modifiers_mask() const;

public:
	~InputEventWithModifiers() override;

	void set_shift_pressed(bool p_pressed) { shift_pressed_ = p_pressed; }
	bool is_shift_pressed() const { return shift_pressed_; }
	void set_ctrl_pressed(bool p_pressed) { ctrl_pressed_ = p_pressed; }
	bool is_ctrl_pressed() const { return ctrl_pressed_; }
	void set_alt_pressed(bool p_pressed) { alt_pressed_ = p_pressed; }
	bool is_alt_pressed() const { return alt_pressed_; }
	void set_meta_pressed(bool p_pressed) { meta_pressed_ = p_pressed; }
	bool is_meta_pressed() const { return meta_pressed_; }
};

} // namespace godot
