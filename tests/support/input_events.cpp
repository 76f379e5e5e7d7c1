/*
 * Builds reference-counted Godot input events for tests, setting only the fields given here and
 * leaving the rest at the engine's defaults.
 */
#include "support/input_events.hpp"

namespace qv_test {

godot::Ref<godot::InputEventKey> physical_key(godot::Key p_key, bool p_pressed, bool p_echo) {
	godot::Ref<godot::InputEventKey> event;
	event.instantiate();
	// Only the physical code is filled in; the logical keycode stays unset, the reverse of
	// enter_pressed().
	event->set_physical_keycode(p_key);
	event->set_pressed(p_pressed);
	event->set_echo(p_echo);
	return event;
}

godot::Ref<godot::InputEventKey> enter_pressed() {
	godot::Ref<godot::InputEventKey> event;
	event.instantiate();
	event->set_keycode(godot::KEY_ENTER);
	event->set_pressed(true);
	return event;
}

godot::Ref<godot::InputEventScreenTouch> touch_at(const godot::Vector2 &p_position, bool p_pressed) {
	godot::Ref<godot::InputEventScreenTouch> event;
	event.instantiate();
	event->set_position(p_position);
	event->set_pressed(p_pressed);
	return event;
}

} // namespace qv_test
