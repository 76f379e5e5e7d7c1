/*
 * Carries the pointer's movement and its speed on top of the position kept by InputEventMouse.
 */
#pragma once

#include <godot_cpp/classes/input_event_mouse.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace godot {

// The mouse pointer moved.
class InputEventMouseMotion : public InputEventMouse {
	GDCLASS(InputEventMouseMotion, InputEventMouse)

	Vector2 relative_;
	Vector2 velocity_;

protected:
	static void _bind_methods();

public:
	~InputEventMouseMotion() override;

	// Movement and velocity have separate setters, so whoever builds the event supplies both.
	void set_relative(const Vector2 &p_relative);
	Vector2 get_relative() const;
	void set_velocity(const Vector2 &p_velocity);
	Vector2 get_velocity() const;
};

} // namespace godot
