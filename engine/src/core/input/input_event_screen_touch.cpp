/*
 * Holds the window id of window events and the index, position and pressed state of a screen
 * touch, and registers both classes with ClassDB. The accessors store and return plain values
 * without checks, and no setter changes a second field.
 */
#include <godot_cpp/classes/input_event_from_window.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

// The property goes by the accessor names bound just above it, so the strings have to stay equal.
void InputEventFromWindow::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_window_id", "id"), &InputEventFromWindow::set_window_id);
	ClassDB::bind_method(D_METHOD("get_window_id"), &InputEventFromWindow::get_window_id);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "window_id"), "set_window_id", "get_window_id");
}

InputEventFromWindow::~InputEventFromWindow() = default;

void InputEventFromWindow::set_window_id(int64_t p_id) {
	window_id_ = p_id;
}

int64_t InputEventFromWindow::get_window_id() const {
	return window_id_;
}

// is_pressed is bound again for this class, next to its own setter, and serves as the getter of
// "pressed".
void InputEventScreenTouch::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_index", "index"), &InputEventScreenTouch::set_index);
	ClassDB::bind_method(D_METHOD("get_index"), &InputEventScreenTouch::get_index);
	ClassDB::bind_method(D_METHOD("set_position", "position"), &InputEventScreenTouch::set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &InputEventScreenTouch::get_position);
	ClassDB::bind_method(D_METHOD("set_pressed", "pressed"), &InputEventScreenTouch::set_pressed);
	ClassDB::bind_method(D_METHOD("is_pressed"), &InputEventScreenTouch::is_pressed);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "index"), "set_index", "get_index");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
}

InputEventScreenTouch::~InputEventScreenTouch() = default;

// The index is not compared with other touches; keeping it unique is up to the caller.
void InputEventScreenTouch::set_index(int32_t p_index) {
	index_ = p_index;
}

int32_t InputEventScreenTouch::get_index() const {
	return index_;
}

void InputEventScreenTouch::set_position(const Vector2 &p_position) {
	position_ = p_position;
}

Vector2 InputEventScreenTouch::get_position() const {
	return position_;
}

// Changes the flag only; a release keeps the index and position set before.
void InputEventScreenTouch::set_pressed(bool p_pressed) {
	pressed_ = p_pressed;
}

bool InputEventScreenTouch::is_pressed() const {
	return pressed_;
}

} // namespace godot
