/*
 * Holds the data of mouse events: positions in InputEventMouse, to which the button and motion
 * events add their own values. The setters store what they are given without checks or conversion,
 * so whoever builds an event must fill in each value its readers need. Input::mouse_from_touch is
 * one such builder, copying touch data in before the event is handled. The _bind_methods functions
 * register accessors by name, for scripts and the property system.
 */
#include <godot_cpp/classes/input_event_mouse.hpp>
#include <godot_cpp/classes/input_event_mouse_button.hpp>
#include <godot_cpp/classes/input_event_mouse_motion.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void InputEventMouse::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_position", "position"), &InputEventMouse::set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &InputEventMouse::get_position);
	ClassDB::bind_method(D_METHOD("set_global_position", "global_position"), &InputEventMouse::set_global_position);
	ClassDB::bind_method(D_METHOD("get_global_position"), &InputEventMouse::get_global_position);
	// ADD_PROPERTY refers to accessors by their bound names, so the binds come first, and renaming
	// one means changing its string here too.
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "global_position"), "set_global_position", "get_global_position");
}

InputEventMouse::~InputEventMouse() = default;

void InputEventMouse::set_position(const Vector2 &p_position) {
	position_ = p_position;
}

Vector2 InputEventMouse::get_position() const {
	return position_;
}

// Kept apart from position_: setting one does not update the other. An event made from a touch
// gets the touch's position in both.
void InputEventMouse::set_global_position(const Vector2 &p_global_position) {
	global_position_ = p_global_position;
}

Vector2 InputEventMouse::get_global_position() const {
	return global_position_;
}

void InputEventMouseButton::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_button_index", "button_index"), &InputEventMouseButton::set_button_index);
	ClassDB::bind_method(D_METHOD("get_button_index"), &InputEventMouseButton::get_button_index);
	ClassDB::bind_method(D_METHOD("set_pressed", "pressed"), &InputEventMouseButton::set_pressed);
	ClassDB::bind_method(D_METHOD("set_double_click", "double_click"), &InputEventMouseButton::set_double_click);
	ClassDB::bind_method(D_METHOD("is_double_click"), &InputEventMouseButton::is_double_click);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "button_index"), "set_button_index", "get_button_index");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "double_click"), "set_double_click", "is_double_click");
}

InputEventMouseButton::~InputEventMouseButton() = default;

void InputEventMouseButton::set_button_index(MouseButton p_button_index) {
	button_index_ = p_button_index;
}

MouseButton InputEventMouseButton::get_button_index() const {
	return button_index_;
}

// Tells a press from a release: a touch that acts as the mouse gives one event with true and, when
// lifted, another with false.
void InputEventMouseButton::set_pressed(bool p_pressed) {
	pressed_ = p_pressed;
}

bool InputEventMouseButton::is_pressed() const {
	return pressed_;
}

// The sender decides this; nothing here works it out from the time between clicks.
// mouse_from_touch does not set it.
void InputEventMouseButton::set_double_click(bool p_double_click) {
	double_click_ = p_double_click;
}

bool InputEventMouseButton::is_double_click() const {
	return double_click_;
}

void InputEventMouseMotion::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_relative", "relative"), &InputEventMouseMotion::set_relative);
	ClassDB::bind_method(D_METHOD("get_relative"), &InputEventMouseMotion::get_relative);
	ClassDB::bind_method(D_METHOD("set_velocity", "velocity"), &InputEventMouseMotion::set_velocity);
	ClassDB::bind_method(D_METHOD("get_velocity"), &InputEventMouseMotion::get_velocity);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "relative"), "set_relative", "get_relative");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "velocity"), "set_velocity", "get_velocity");
}

InputEventMouseMotion::~InputEventMouseMotion() = default;

// The distance comes from the caller and is not worked out from position_, so moving the event
// with set_position leaves it as it was.
void InputEventMouseMotion::set_relative(const Vector2 &p_relative) {
	relative_ = p_relative;
}

Vector2 InputEventMouseMotion::get_relative() const {
	return relative_;
}

// Independent of relative_ too; for an event made from a drag, both are copied from that drag.
void InputEventMouseMotion::set_velocity(const Vector2 &p_velocity) {
	velocity_ = p_velocity;
}

Vector2 InputEventMouseMotion::get_velocity() const {
	return velocity_;
}

} // namespace godot
