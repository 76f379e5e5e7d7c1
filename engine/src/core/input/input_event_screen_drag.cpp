/*
 * Holds the data of one screen drag event and exposes it to ClassDB as four properties. Each
 * setter stores its value as given and each getter returns it unchanged; no field is worked out
 * from another, so whoever creates the event has to fill in all that it needs.
 */
#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

// Each property names its setter and getter as text, so a renamed method must be changed in both
// places. The compiler does not catch a mismatch.
void InputEventScreenDrag::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_index", "index"), &InputEventScreenDrag::set_index);
	ClassDB::bind_method(D_METHOD("get_index"), &InputEventScreenDrag::get_index);
	ClassDB::bind_method(D_METHOD("set_position", "position"), &InputEventScreenDrag::set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &InputEventScreenDrag::get_position);
	ClassDB::bind_method(D_METHOD("set_relative", "relative"), &InputEventScreenDrag::set_relative);
	ClassDB::bind_method(D_METHOD("get_relative"), &InputEventScreenDrag::get_relative);
	ClassDB::bind_method(D_METHOD("set_velocity", "velocity"), &InputEventScreenDrag::set_velocity);
	ClassDB::bind_method(D_METHOD("get_velocity"), &InputEventScreenDrag::get_velocity);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "index"), "set_index", "get_index");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "relative"), "set_relative", "get_relative");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "velocity"), "set_velocity", "get_velocity");
}

InputEventScreenDrag::~InputEventScreenDrag() = default;

// Takes any 32-bit value, negative ones included.
void InputEventScreenDrag::set_index(int32_t p_index) {
	index_ = p_index;
}

int32_t InputEventScreenDrag::get_index() const {
	return index_;
}

void InputEventScreenDrag::set_position(const Vector2 &p_position) {
	position_ = p_position;
}

Vector2 InputEventScreenDrag::get_position() const {
	return position_;
}

void InputEventScreenDrag::set_relative(const Vector2 &p_relative) {
	relative_ = p_relative;
}

Vector2 InputEventScreenDrag::get_relative() const {
	return relative_;
}

// Setting the velocity leaves relative_ and position_ alone, and they do not change it either.
void InputEventScreenDrag::set_velocity(const Vector2 &p_velocity) {
	velocity_ = p_velocity;
}

Vector2 InputEventScreenDrag::get_velocity() const {
	return velocity_;
}

} // namespace godot
