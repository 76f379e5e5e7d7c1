/*
 * Holds the state of one touch: whether it is down, where it was last pressed or released, and its
 * screen side.
 */
#include "control/mouse_button_properties.hpp"

#include <godot_cpp/classes/input_event_screen_touch.hpp>

bool MouseButtonProperties::is_holding_button() const {
	return holding_;
}

void MouseButtonProperties::set_is_holding_button(bool p_holding) {
	holding_ = p_holding;
}

const godot::Vector2 &MouseButtonProperties::get_original_click_position() const {
	return original_click_position_;
}

void MouseButtonProperties::set_original_click_position(const godot::Vector2 &p_position) {
	original_click_position_ = p_position;
}

bool MouseButtonProperties::is_left_side() const {
	return left_side_;
}

void MouseButtonProperties::set_left_side(bool p_left_side) {
	left_side_ = p_left_side;
}

// Runs for release as well as press, so lifting the finger also overwrites the position. The side
// is left to the caller.
void MouseButtonProperties::update_from(const godot::InputEventScreenTouch *p_event) {
	holding_ = p_event->is_pressed();
	original_click_position_ = p_event->get_position();
}
