#pragma once

#include <godot_cpp/variant/vector2.hpp>

namespace godot {
class InputEventScreenTouch;
}

// The state of one touch (one touch index) on the touch interface: whether
// it is down, where it was last pressed or released, and on which half of the
// screen that was.
class MouseButtonProperties {
	bool holding_ = false;
	godot::Vector2 original_click_position_;
	bool left_side_ = false;

public:
	bool is_holding_button() const;
	void set_is_holding_button(bool p_holding);
	const godot::Vector2 &get_original_click_position() const;
	void set_original_click_position(const godot::Vector2 &p_position);
	bool is_left_side() const;
	void set_left_side(bool p_left_side);

	// Holding follows the event's pressed state, the click position its
	// position; the side is left to the caller.
	void update_from(const godot::InputEventScreenTouch *p_event);
};
