#pragma once

#include <godot_cpp/classes/control.hpp>

namespace standin {
struct GuiAccess; // the stand-in's own presses, for tests
}

namespace godot {

// The base of the buttons: a press emits "pressed" unless the button is
// disabled. A button in toggle mode also flips its pressed state with each
// press and emits "toggled" with the new state before "pressed"; setting the
// state from code emits "toggled" when it changes, and outside toggle mode the
// state stays off. The stand-in has no mouse: a touch acts as the engine's
// left click emulated from it does, pressing the button when the touch that
// went down on it is released over it; standin::press_button presses it
// from code.
class BaseButton : public Control {
	GDCLASS(BaseButton, Control)

	friend struct ::standin::GuiAccess;

	bool disabled_ = false;
	bool toggle_mode_ = false;
	bool pressed_ = false;
	// The touch that went down on the button and is not released yet; -1 for none.
	int32_t touch_down_ = -1;

protected:
	static void _bind_methods();

public:
	~BaseButton() override;

	// Touches (stand-in detail).
	void _standin_gui_input(const Ref<InputEvent> &p_event) override;

	void set_disabled(bool p_disabled);
	bool is_disabled() const;
	void set_toggle_mode(bool p_enabled);
	bool is_toggle_mode() const;
	void set_pressed(bool p_pressed);
	void set_pressed_no_signal(bool p_pressed);
	bool is_pressed() const;
};

} // namespace godot
