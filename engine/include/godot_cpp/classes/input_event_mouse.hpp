#pragma once

#include <godot_cpp/classes/input_event_with_modifiers.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace godot {

// A mouse event: where the pointer is, in the viewport and on the screen.
class InputEventMouse : public InputEventWithModifiers {
	GDCLASS(InputEventMouse, InputEventWithModifiers)

	Vector2 position_;
	Vector2 global_position_;

protected:
	static void _bind_methods();

public:
	~InputEventMouse() override;

	void set_position(const Vector2 &p_position);
	Vector2 get_position() const;
	void set_global_position(const Vector2 &p_global_position);
	Vector2 get_global_position() const;
};

} // namespace godot
