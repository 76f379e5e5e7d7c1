/*
 * Adds to the inherited pointer position which button changed, whether it went down and whether it
 * was a double click.
 */
#pragma once

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/input_event_mouse.hpp>

namespace godot {

// A mouse button pressed or released.
class InputEventMouseButton : public InputEventMouse {
	GDCLASS(InputEventMouseButton, InputEventMouse)

	MouseButton button_index_ = MOUSE_BUTTON_NONE;
	bool pressed_ = false;
	bool double_click_ = false;

protected:
	static void _bind_methods();

public:
	~InputEventMouseButton() override;

	void set_button_index(MouseButton p_button_index);
	MouseButton get_button_index() const;
	void set_pressed(bool p_pressed);
	// Overrides the virtual of InputEvent, so code holding only the base type still reads this
	// button's state.
	bool is_pressed() const override;
	void set_double_click(bool p_double_click);
	bool is_double_click() const;
};

} // namespace godot
