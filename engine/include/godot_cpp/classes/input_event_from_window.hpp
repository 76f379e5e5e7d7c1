#pragma once

#include <godot_cpp/classes/input_event.hpp>

namespace godot {

// An input event that a window receives (keys, touches, the mouse).
class InputEventFromWindow : public InputEvent {
	GDCLASS(InputEventFromWindow, InputEvent)

protected:
	static void _bind_methods() {}

public:
	~InputEventFromWindow() override;
};

} // namespace godot
