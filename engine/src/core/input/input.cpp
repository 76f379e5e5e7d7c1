/*
 * Turns queued input events into per-action press states and passes the events on to the scene
 * tree. parse_input_event only queues; flush_buffered_events hands each event to parse_now, which
 * may first make a mouse event from a touch, then updates actions_ for the matching InputMap
 * actions, and last pushes the event to the root window. The queries read actions_ through
 * state_of, so a change shows only after a flush.
 */
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_mouse_button.hpp>
#include <godot_cpp/classes/input_event_mouse_motion.hpp>
#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include "core/io/engine_log.hpp"


namespace godot {

void Input::_bind_methods() {
	ClassDB::bind_method(D_METHOD("is_action_pressed", "action", "exact_match"), &Input::is_action_pressed);
	ClassDB::bind_method(D_METHOD("is_action_just_pressed", "action", "exact_match"), &Input::is_action_just_pressed);
	ClassDB::bind_method(D_METHOD("is_action_just_released", "action", "exact_match"), &Input::is_action_just_released);
	ClassDB::bind_method(D_METHOD("parse_input_event", "event"), &Input::parse_input_event);
	ClassDB::bind_method(D_METHOD("flush_buffered_events"), &Input::flush_buffered_events);
	ClassDB::bind_method(D_METHOD("set_emulate_mouse_from_touch", "enable"), &Input::set_emulate_mouse_from_touch);
	ClassDB::bind_method(D_METHOD("is_emulating_mouse_from_touch"), &Input::is_emulating_mouse_from_touch);
}

Input::~Input() = default;

Input *Input::get_singleton() {
	static Input *singleton = memnew(Input); // lives until the process ends
	return singleton;
}

// Null has two meanings: an action missing from the InputMap, which is logged, or a known one that
// no event has touched yet, which is not. The queries answer false for both.
const Input::ActionState *Input::state_of(const StringName &p_action) const {
	if (!InputMap::get_singleton()->has_action(p_action)) {
		standin::log_engine_error("The InputMap action \"" + standin::utf8(p_action) + "\" doesn't exist.");
		return nullptr;
	}
	auto it = actions_.find(p_action);
	return it != actions_.end() ? &it->second : nullptr;
}

bool Input::is_action_pressed(const StringName &p_action, bool p_exact_match) const {
	const ActionState *state = state_of(p_action);
	return state != nullptr && state->pressed() && (!p_exact_match || state->exact);
}

bool Input::is_action_just_pressed(const StringName &p_action, bool p_exact_match) const {
	const ActionState *state = state_of(p_action);
	if (state == nullptr || (p_exact_match && !state->exact)) {
		return false;
	}
	const Engine *engine = Engine::get_singleton();
	// Physics code and frame code each compare with their own counter, as the two advance
	// separately. pressed() is not asked, so a press and release within one flush still counts as
	// just pressed.
	return engine->is_in_physics_frame() ? state->pressed_physics_frame == engine->get_physics_frames()
										 : state->pressed_process_frame == engine->get_process_frames();
}

bool Input::is_action_just_released(const StringName &p_action, bool p_exact_match) const {
	const ActionState *state = state_of(p_action);
	if (state == nullptr || (p_exact_match && !state->exact)) {
		return false;
	}
	const Engine *engine = Engine::get_singleton();
	return engine->is_in_physics_frame() ? state->released_physics_frame == engine->get_physics_frames()
										 : state->released_process_frame == engine->get_process_frames();
}

void Input::parse_input_event(const Ref<InputEvent> &p_event) {
	if (p_event.is_null()) {
		standin::log_engine_error("Condition \"p_event.is_null()\" is true.");
		return;
	}
	buffered_.push_back(p_event);
}

void Input::flush_buffered_events() {
	// Events parsed while these are handled wait for the next flush.
	std::vector<Ref<InputEvent>> events;
	// The swap empties buffered_ before handling starts: handlers reached through push_input may
	// call parse_input_event, whose push_back could invalidate a loop over the same vector.
	events.swap(buffered_);
	for (const Ref<InputEvent> &event : events) {
		parse_now(event);
	}
}

// Input::_parse_input_event_impl (core/input/input.cpp): with
// emulate_mouse_from_touch, the first touch down becomes the left mouse
// button until it is lifted, and its drags move the mouse; the mouse event
// is handled before the touch that made it.
Ref<InputEvent> Input::mouse_from_touch(const Ref<InputEvent> &p_event) {
	if (!emulate_mouse_from_touch_) {
		return Ref<InputEvent>();
	}
	if (const auto *touch = Object::cast_to<InputEventScreenTouch>(p_event.ptr()); touch != nullptr) {
		if (touch->is_pressed()) {
			// -1 means no finger acts as the mouse. While finger 0 has that role, finger 1 going
			// down makes no mouse event, and its release is turned away below because 1 is not the
			// stored index.
			if (mouse_from_touch_index_ != -1) {
				return Ref<InputEvent>();
			}
			mouse_from_touch_index_ = touch->get_index();
		} else {
			if (touch->get_index() != mouse_from_touch_index_) {
				return Ref<InputEvent>();
			}
			mouse_from_touch_index_ = -1;
		}
		Ref<InputEventMouseButton> button;
		button.instantiate();
		button->set_window_id(touch->get_window_id());
		button->set_position(touch->get_position());
		button->set_global_position(touch->get_position());
		button->set_pressed(touch->is_pressed());
		button->set_button_index(MOUSE_BUTTON_LEFT);
		return button;
	}
	if (const auto *drag = Object::cast_to<InputEventScreenDrag>(p_event.ptr());
			drag != nullptr && drag->get_index() == mouse_from_touch_index_) {
		Ref<InputEventMouseMotion> motion;
		motion.instantiate();
		motion->set_window_id(drag->get_window_id());
		motion->set_position(drag->get_position());
		motion->set_global_position(drag->get_position());
		motion->set_relative(drag->get_relative());
		motion->set_velocity(drag->get_velocity());
		return motion;
	}
	return Ref<InputEvent>();
}

void Input::parse_now(const Ref<InputEvent> &p_event) {
	if (const Ref<InputEvent> mouse = mouse_from_touch(p_event); mouse.is_valid()) {
		// The recursion ends after one level, because a mouse event is neither a touch nor a drag
		// and mouse_from_touch returns nothing for it.
		parse_now(mouse);
	}
	const InputMap *map = InputMap::get_singleton();
	const Engine *engine = Engine::get_singleton();
	// A change counts from the next frame of each kind on.
	const uint64_t next_process_frame = engine->get_process_frames() + 1;
	const uint64_t next_physics_frame = engine->get_physics_frames() + 1;
	for (const auto &[name, action] : map->actions_) {
		const int64_t index = map->event_get_index(p_event.ptr(), name);
		if (index < 0) {
			continue;
		}
		ActionState &state = actions_[name];
		const bool was_pressed = state.pressed();
		// The second argument accepts key repeats; without it an echo would land in the else
		// branch and count as a release.
		if (p_event->is_action_pressed(name, true)) {
			// Each bound input is tracked by its own index: with 0 and 1 both down, lifting 0
			// erases only 0 and 1 stays held.
			state.held.insert(index);
		} else {
			state.held.erase(index);
		}
		state.exact = map->event_is_action(p_event, name, true);
		// Frames are stamped only when the pressed state flips, so a repeat is not a new press. A
		// flush during process frame 41 stamps 42, and the just-pressed query is true while that
		// counter reads 42.
		if (state.pressed() && !was_pressed) {
			state.pressed_process_frame = next_process_frame;
			state.pressed_physics_frame = next_physics_frame;
		} else if (!state.pressed() && was_pressed) {
			state.released_process_frame = next_process_frame;
			state.released_physics_frame = next_physics_frame;
		}
	}
	// Comes after the action update, so handlers that ask is_action_pressed see this event already
	// applied.
	if (SceneTree *tree = SceneTree::get_singleton(); tree != nullptr && tree->get_root() != nullptr) {
		tree->get_root()->push_input(p_event);
	}
}

// Drops unflushed events and the finger in the mouse role along with the action states, so none of
// them carries over into a new run.
void Input::_standin_reset() {
	actions_.clear();
	buffered_.clear();
	emulate_mouse_from_touch_ = true;
	mouse_from_touch_index_ = -1;
}

} // namespace godot
