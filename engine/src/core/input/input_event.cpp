/*
 * Decides whether an input event belongs to a named action, and registers the event classes'
 * methods and properties with ClassDB. The is_action family passes the event to the InputMap
 * singleton, which calls _standin_action_match() on the events bound to the action and hands back
 * the match and its pressed state. The base class answers false throughout, and InputEventKey
 * supplies the comparison of keys and modifiers. In that comparison "this" is the bound event and
 * the argument is the incoming one.
 */
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_with_modifiers.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

namespace {

// One bit per modifier, so that a set of them can be compared with a single "&" or "==".
enum ModifierBit : uint32_t {
	MODIFIER_SHIFT = 1u << 0,
	MODIFIER_CTRL = 1u << 1,
	MODIFIER_ALT = 1u << 2,
	MODIFIER_META = 1u << 3,
};

} // namespace

// InputEventKey and InputEventAction name is_pressed as a property getter without binding it
// themselves; they rely on this binding in the base.
void InputEvent::_bind_methods() {
	ClassDB::bind_method(D_METHOD("is_pressed"), &InputEvent::is_pressed);
	ClassDB::bind_method(D_METHOD("is_echo"), &InputEvent::is_echo);
}

InputEvent::~InputEvent() = default;

bool InputEvent::is_pressed() const {
	return false;
}

bool InputEvent::is_echo() const {
	return false;
}

// Matches nothing and leaves the pressed flag unwritten, so callers must set that flag before the
// call.
bool InputEvent::_standin_action_match(const InputEvent *, bool, bool *) const {
	return false;
}

bool InputEvent::is_action(const StringName &p_action, bool p_exact_match) const {
	return InputMap::get_singleton()->event_get_action_status(this, p_action, p_exact_match, nullptr);
}

// An echo is a press repeated while the key is held. With p_allow_echo false, the first press
// gives true and its echoes give false.
bool InputEvent::is_action_pressed(const StringName &p_action, bool p_allow_echo, bool p_exact_match) const {
	bool pressed = false;
	const bool valid = InputMap::get_singleton()->event_get_action_status(this, p_action, p_exact_match, &pressed);
	return valid && pressed && (p_allow_echo || !is_echo());
}

bool InputEvent::is_action_released(const StringName &p_action, bool p_exact_match) const {
	bool pressed = false;
	const bool valid = InputMap::get_singleton()->event_get_action_status(this, p_action, p_exact_match, &pressed);
	// The valid test matters here: pressed is also false when nothing matched, and that must not
	// count as a release.
	return valid && !pressed;
}

// The methods are bound ahead of the properties that refer to them by name. These property names
// are also the ones the [input] settings are checked against, where an unregistered name is
// skipped without an error.
void InputEventWithModifiers::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_shift_pressed", "pressed"), &InputEventWithModifiers::set_shift_pressed);
	ClassDB::bind_method(D_METHOD("is_shift_pressed"), &InputEventWithModifiers::is_shift_pressed);
	ClassDB::bind_method(D_METHOD("set_ctrl_pressed", "pressed"), &InputEventWithModifiers::set_ctrl_pressed);
	ClassDB::bind_method(D_METHOD("is_ctrl_pressed"), &InputEventWithModifiers::is_ctrl_pressed);
	ClassDB::bind_method(D_METHOD("set_alt_pressed", "pressed"), &InputEventWithModifiers::set_alt_pressed);
	ClassDB::bind_method(D_METHOD("is_alt_pressed"), &InputEventWithModifiers::is_alt_pressed);
	ClassDB::bind_method(D_METHOD("set_meta_pressed", "pressed"), &InputEventWithModifiers::set_meta_pressed);
	ClassDB::bind_method(D_METHOD("is_meta_pressed"), &InputEventWithModifiers::is_meta_pressed);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "shift_pressed"), "set_shift_pressed", "is_shift_pressed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "ctrl_pressed"), "set_ctrl_pressed", "is_ctrl_pressed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "alt_pressed"), "set_alt_pressed", "is_alt_pressed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "meta_pressed"), "set_meta_pressed", "is_meta_pressed");
}

InputEventWithModifiers::~InputEventWithModifiers() = default;

// Shift and Alt together give 1 | 4 = 5; no modifiers give 0.
uint32_t InputEventWithModifiers::_standin_modifiers_mask() const {
	return (shift_pressed_ ? MODIFIER_SHIFT : 0u) | (ctrl_pressed_ ? MODIFIER_CTRL : 0u) | (alt_pressed_ ? MODIFIER_ALT : 0u) |
			(meta_pressed_ ? MODIFIER_META : 0u);
}

void InputEventKey::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_pressed", "pressed"), &InputEventKey::set_pressed);
	ClassDB::bind_method(D_METHOD("set_echo", "echo"), &InputEventKey::set_echo);
	ClassDB::bind_method(D_METHOD("set_keycode", "keycode"), &InputEventKey::set_keycode);
	ClassDB::bind_method(D_METHOD("get_keycode"), &InputEventKey::get_keycode);
	ClassDB::bind_method(D_METHOD("set_physical_keycode", "physical_keycode"), &InputEventKey::set_physical_keycode);
	ClassDB::bind_method(D_METHOD("get_physical_keycode"), &InputEventKey::get_physical_keycode);
	ClassDB::bind_method(D_METHOD("set_key_label", "key_label"), &InputEventKey::set_key_label);
	ClassDB::bind_method(D_METHOD("get_key_label"), &InputEventKey::get_key_label);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "echo"), "set_echo", "is_echo");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "keycode"), "set_keycode", "get_keycode");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "physical_keycode"), "set_physical_keycode", "get_physical_keycode");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "key_label"), "set_key_label", "get_key_label");
}

InputEventKey::~InputEventKey() = default;

bool InputEventKey::_standin_action_match(const InputEvent *p_event, bool p_exact_match, bool *r_pressed) const {
	const InputEventKey *key = Object::cast_to<InputEventKey>(p_event);
	// A key binding can match only another key event.
	if (key == nullptr) {
		return false;
	}
	bool match = false;
	// One code decides, taken from the binding: the keycode if set, else the physical keycode,
	// else the label. A binding with both keycode and physical keycode compares the keycode alone,
	// and one with none of the three matches nothing.
	if (keycode_ == KEY_NONE && physical_keycode_ == KEY_NONE && key_label_ != KEY_NONE) {
		match = key_label_ == key->key_label_;
	} else if (keycode_ != KEY_NONE) {
		match = keycode_ == key->keycode_;
	} else if (physical_keycode_ != KEY_NONE) {
		match = physical_keycode_ == key->physical_keycode_;
	}
	// A press must hold at least the action's modifiers; an exact match
	// exactly those.
	const uint32_t action_mask = _standin_modifiers_mask();
	const uint32_t key_mask = key->_standin_modifiers_mask();
	// For an action on Ctrl (mask 2), a press with Ctrl and Shift (3) passes as 2 & 3 = 2, and a
	// press with Shift alone (1) fails as 2 & 1 = 0. Releases skip this test, so letting go of
	// Ctrl before the key still counts as a release.
	if (key->is_pressed()) {
		match = match && (action_mask & key_mask) == action_mask;
	}
	// Applies to releases too: with an exact match, a release after the modifier was lifted does
	// not match.
	if (p_exact_match) {
		match = match && action_mask == key_mask;
	}
	// Written on a match only; otherwise the caller's value stands.
	if (match && r_pressed != nullptr) {
		*r_pressed = key->is_pressed();
	}
	return match;
}

// InputMap reads an incoming action event's name and pressed state directly, without comparing it
// to the bound events.
void InputEventAction::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_action", "action"), &InputEventAction::set_action);
	ClassDB::bind_method(D_METHOD("get_action"), &InputEventAction::get_action);
	ClassDB::bind_method(D_METHOD("set_pressed", "pressed"), &InputEventAction::set_pressed);
	ADD_PROPERTY(PropertyInfo(Variant::STRING_NAME, "action"), "set_action", "get_action");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "pressed"), "set_pressed", "is_pressed");
}

InputEventAction::~InputEventAction() = default;

} // namespace godot
