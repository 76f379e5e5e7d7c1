/*
 * Builds engine input events for actions, keys, characters and touches, and hands them to the
 * Input singleton. Each sender emits one half of a gesture, chosen by p_pressed, so a full tap or
 * keystroke takes two calls, press before release. Only the touch sender reads the tree: it
 * resolves a path to a control, aims at its centre, and fails the script when no usable target is
 * found.
 */
#include "input_script.hpp"
#include "input_script_detail.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>

namespace standin {

namespace {

using input_script_detail::find_nodes;
using input_script_detail::godot_text;
using input_script_detail::is_enabled_button;
using input_script_detail::is_visible;
using input_script_detail::json_string;
using input_script_detail::text_of;

// Both cases of a letter give the same key: 'c' and 'C' each become KEY_A + 2, and send_character
// carries the case in the unicode value and shift flag. Characters from 128 up get no key, so
// unicode alone identifies them.
int64_t keycode_of(char32_t p_character) {
	if (p_character >= U'a' && p_character <= U'z') {
		return godot::KEY_A + (p_character - U'a');
	}
	if (p_character >= U'A' && p_character <= U'Z') {
		return godot::KEY_A + (p_character - U'A');
	}
	if (p_character < 128) {
		return static_cast<int64_t>(p_character); // digits, space and signs are their own codes
	}
	return godot::KEY_NONE;
}

} // namespace

void InputScriptPlayer::send_action(const std::string &p_action, bool p_pressed) {
	godot::Ref<godot::InputEventAction> event;
	event.instantiate();
	event->set_action(godot::StringName(godot_text(p_action)));
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

void InputScriptPlayer::send_key(int64_t p_keycode, bool p_pressed) {
	godot::Ref<godot::InputEventKey> event;
	event.instantiate();
	event->set_keycode(static_cast<godot::Key>(p_keycode));
	event->set_physical_keycode(static_cast<godot::Key>(p_keycode));
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

void InputScriptPlayer::send_character(char32_t p_character, bool p_pressed) {
	godot::Ref<godot::InputEventKey> event;
	event.instantiate();
	const int64_t keycode = keycode_of(p_character);
	event->set_keycode(static_cast<godot::Key>(keycode));
	event->set_physical_keycode(static_cast<godot::Key>(keycode));
	event->set_key_label(static_cast<godot::Key>(keycode));
	event->set_unicode(p_character);
	event->set_shift_pressed(p_character >= U'A' && p_character <= U'Z');
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

void InputScriptPlayer::send_touch(const ScriptCommand &p_command, bool p_pressed) {
	// Looked up afresh for press and release, so no node pointer is kept between the two calls.
	std::vector<godot::Node *> found = find_nodes(tree_, p_command.arguments[0]);
	// Of several matches, an enabled button goes first.
	std::stable_partition(found.begin(), found.end(), is_enabled_button);
	// find_nodes lists visible nodes first and the partition is stable, so without an enabled
	// button the front is still a visible match if there is one.
	const auto *control = found.empty() ? nullptr : godot::Object::cast_to<godot::Control>(found.front());
	if (control == nullptr || !is_visible(control)) {
		fail(p_command, found.empty() ? "no node " + p_command.arguments[0]
									  : (control == nullptr ? p_command.arguments[0] + " is not a control"
															: p_command.arguments[0] + " is not visible"));
		return;
	}
	const godot::Rect2 rect = control->get_global_rect();
	// Logged on the press only, so a tap leaves one trace line. A control at (100, 200) sized 80
	// by 40 gives x 140, y 220.
	if (p_pressed) {
		char at[64];
		std::snprintf(at, sizeof(at), ",\"x\":%.0f,\"y\":%.0f", static_cast<double>(rect.position.x + rect.size.x * 0.5f),
				static_cast<double>(rect.position.y + rect.size.y * 0.5f));
		trace("tap", "\"node\":" + json_string(text_of(godot::String(control->get_path()))) + at);
	}
	godot::Ref<godot::InputEventScreenTouch> touch;
	touch.instantiate();
	touch->set_index(0);
	touch->set_position(rect.position + rect.size * 0.5);
	touch->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(touch);
}


} // namespace standin
