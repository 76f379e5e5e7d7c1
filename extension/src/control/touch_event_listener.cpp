/*
 * Passes its gui_input signal to a handler that another node supplies, and needs no per-frame work
 * or input callback of its own.
 */
#include "control/touch_event_listener.hpp"

void TouchEventListener::_bind_methods() {}

TouchEventListener::~TouchEventListener() = default;

void TouchEventListener::bind_input_event_handler(const godot::Callable &p_handler) {
	connect("gui_input", p_handler);
}

void TouchEventListener::_enter_tree() {}

void TouchEventListener::_exit_tree() {}

void TouchEventListener::_ready() {
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}
