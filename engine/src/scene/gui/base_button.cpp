/*
 * Turns touches into button presses and keeps the toggle state. A press remembers the finger, and
 * the release of that same finger inside the button goes through standin::press_button to
 * GuiAccess::press, which emits the signals. Presses made from code take the same route, so both
 * honour disabled and toggle mode alike.
 */
#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/variant/rect2.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/gui_press.hpp>

#include "gui_access.hpp"

namespace godot {

void BaseButton::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_disabled", "disabled"), &BaseButton::set_disabled);
	ClassDB::bind_method(D_METHOD("is_disabled"), &BaseButton::is_disabled);
	ClassDB::bind_method(D_METHOD("set_toggle_mode", "enabled"), &BaseButton::set_toggle_mode);
	ClassDB::bind_method(D_METHOD("is_toggle_mode"), &BaseButton::is_toggle_mode);
	ClassDB::bind_method(D_METHOD("set_pressed", "pressed"), &BaseButton::set_pressed);
	ClassDB::bind_method(D_METHOD("set_pressed_no_signal", "pressed"), &BaseButton::set_pressed_no_signal);
	ClassDB::bind_method(D_METHOD("is_pressed"), &BaseButton::is_pressed);
	// In the engine's order, so that a scene turns toggle mode on before it
	// presses the button.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "disabled"), "set_disabled", "is_disabled");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "toggle_mode"), "set_toggle_mode", "is_toggle_mode");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "button_pressed"), "set_pressed", "is_pressed");
	ADD_SIGNAL(MethodInfo("pressed"));
	ADD_SIGNAL(MethodInfo("toggled", PropertyInfo(Variant::BOOL, "toggled_on")));
}

BaseButton::~BaseButton() = default;

// The event comes in the button's own coordinates.
void BaseButton::_standin_gui_input(const Ref<InputEvent> &p_event) {
	const auto *touch = Object::cast_to<InputEventScreenTouch>(p_event.ptr());
	if (touch == nullptr) {
		return;
	}
	if (touch->is_pressed()) {
		// -1 stands for no finger, so a touch that begins on a disabled button can't press it
		// later, even if the button is enabled before the release. A second finger replaces the
		// first, whose release is then ignored.
		touch_down_ = disabled_ ? -1 : touch->get_index();
		return;
	}
	if (touch->get_index() != touch_down_) {
		return;
	}
	touch_down_ = -1;
	// A finger that slid off cancels the press. The right and bottom edges are outside: for a size
	// of (100, 40), (0, 0) counts and (100, 40) does not.
	if (Rect2(Vector2(), get_size()).has_point(touch->get_position())) {
		standin::press_button(this);
	}
}

void BaseButton::set_disabled(bool p_disabled) {
	disabled_ = p_disabled;
}

bool BaseButton::is_disabled() const {
	return disabled_;
}

// Leaving toggle mode releases the button first, with its signal.
void BaseButton::set_toggle_mode(bool p_enabled) {
	if (!p_enabled) {
		// Has to come before the flag is cleared, because set_pressed_no_signal ignores calls
		// outside toggle mode and the button would stay pressed.
		set_pressed(false);
	}
	toggle_mode_ = p_enabled;
}

bool BaseButton::is_toggle_mode() const {
	return toggle_mode_;
}

void BaseButton::set_pressed(bool p_pressed) {
	const bool was_pressed = pressed_;
	set_pressed_no_signal(p_pressed);
	// Compares the stored state, not the argument, since outside toggle mode the request is
	// ignored and there is no change to signal.
	if (pressed_ != was_pressed) {
		emit_signal("toggled", pressed_);
	}
}

void BaseButton::set_pressed_no_signal(bool p_pressed) {
	if (!toggle_mode_) {
		return;
	}
	pressed_ = p_pressed;
}

bool BaseButton::is_pressed() const {
	return pressed_;
}

} // namespace godot

namespace standin {

bool GuiAccess::press(godot::BaseButton *p_button) {
	if (p_button == nullptr || p_button->disabled_) {
		return false;
	}
	if (p_button->toggle_mode_) {
		// The flip comes before both signals, so handlers of toggled and pressed read the new
		// state. A plain button skips this and emits pressed alone.
		p_button->pressed_ = !p_button->pressed_;
		p_button->emit_signal("toggled", p_button->pressed_);
	}
	p_button->emit_signal("pressed");
	return true;
}

} // namespace standin

namespace standin {

bool press_button(godot::BaseButton *p_button) {
	return GuiAccess::press(p_button);
}

} // namespace standin
