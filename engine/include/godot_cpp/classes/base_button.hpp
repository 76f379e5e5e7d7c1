#pragma once

#include <godot_cpp/classes/control.hpp>

#include <standin/gui_press.hpp>

namespace godot {

// The base of the buttons: a press emits "pressed" unless the button is
// disabled. The stand-in reads no pointer; presses come from
// standin::press_button.
class BaseButton : public Control {
	GDCLASS(BaseButton, Control)

	friend bool ::standin::press_button(BaseButton *p_button);

	bool disabled_ = false;

protected:
	static void _bind_methods();

public:
	~BaseButton() override;

	void set_disabled(bool p_disabled);
	bool is_disabled() const;
};

} // namespace godot
