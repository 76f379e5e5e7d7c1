#pragma once

#include <godot_cpp/classes/input_event.hpp>

#include <cstdint>

namespace godot {

// An input event that a window received.
class InputEventFromWindow : public InputEvent {
	GDCLASS(InputEventFromWindow, InputEvent)

	int64_t window_id_ = 0;

protected:
	static void _bind_methods();

public:
	~InputEventFromWindow() override;

	void set_window_id(int64_t p_id);
	int64_t get_window_id() const;
};

} // namespace godot
