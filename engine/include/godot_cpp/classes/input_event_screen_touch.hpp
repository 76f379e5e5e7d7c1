/*
 * Carries one touch as plain state; until the setters fill it in, an event reads as a release of
 * index 0.
 */
#pragma once

#include <godot_cpp/classes/input_event_from_window.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <cstdint>

namespace godot {

// A finger touching the screen (pressed) or leaving it (released).
class InputEventScreenTouch : public InputEventFromWindow {
	GDCLASS(InputEventScreenTouch, InputEventFromWindow)

	int32_t index_ = 0;
	Vector2 position_;
	bool pressed_ = false;

protected:
	static void _bind_methods();

public:
	~InputEventScreenTouch() override;

	void set_index(int32_t p_index);
	int32_t get_index() const;
	void set_position(const Vector2 &p_position);
	Vector2 get_position() const;
	void set_pressed(bool p_pressed);
	// Overrides the virtual InputEvent::is_pressed by its matching signature, so code holding a
	// base InputEvent gets this state.
	bool is_pressed() const;
};

} // namespace godot
