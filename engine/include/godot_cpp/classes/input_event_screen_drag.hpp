#pragma once

#include <godot_cpp/classes/input_event_from_window.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <cstdint>

namespace godot {

// A finger moving on the screen: where it is now, how far it moved since the
// last drag event of the same touch, and how fast.
class InputEventScreenDrag : public InputEventFromWindow {
	GDCLASS(InputEventScreenDrag, InputEventFromWindow)

	int32_t index_ = 0;
	Vector2 position_;
	Vector2 relative_;
	Vector2 velocity_;

protected:
	static void _bind_methods();

public:
	~InputEventScreenDrag() override;

	void set_index(int32_t p_index);
	int32_t get_index() const;
	void set_position(const Vector2 &p_position);
	Vector2 get_position() const;
	void set_relative(const Vector2 &p_relative);
	Vector2 get_relative() const;
	void set_velocity(const Vector2 &p_velocity);
	Vector2 get_velocity() const;
};

} // namespace godot
