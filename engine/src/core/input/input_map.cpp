/*
 * Keeps the table of input actions, each with a deadzone and an ordered list of bound events, and
 * tells whether an event belongs to an action. Queries look up the action first, then either
 * compare names, for an action event, or ask each bound event in turn to match. An action must be
 * added before events can be bound to it, and misuse is written to the engine log, not thrown.
 */
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include "core/io/engine_log.hpp"

namespace godot {

namespace {

std::string missing_action(const StringName &p_action) {
	return "The InputMap action \"" + standin::utf8(p_action) + "\" doesn't exist.";
}

} // namespace

void InputMap::_bind_methods() {
	ClassDB::bind_method(D_METHOD("has_action", "action"), &InputMap::has_action);
	ClassDB::bind_method(D_METHOD("add_action", "action", "deadzone"), &InputMap::add_action);
	ClassDB::bind_method(D_METHOD("erase_action", "action"), &InputMap::erase_action);
	ClassDB::bind_method(D_METHOD("action_add_event", "action", "event"), &InputMap::action_add_event);
	ClassDB::bind_method(D_METHOD("event_is_action", "event", "action", "exact_match"), &InputMap::event_is_action);
}

InputMap::~InputMap() = default;

// The map is created by the first call, and each later call returns the same object.
InputMap *InputMap::get_singleton() {
	static InputMap *singleton = memnew(InputMap); // lives until the process ends
	return singleton;
}

bool InputMap::has_action(const StringName &p_action) const {
	return actions_.count(p_action) != 0;
}

// A second add under the same name keeps the first deadzone and its events.
void InputMap::add_action(const StringName &p_action, float p_deadzone) {
	if (has_action(p_action)) {
		standin::log_engine_error("InputMap already has action \"" + standin::utf8(p_action) + "\".");
		return;
	}
	actions_[p_action].deadzone = p_deadzone;
}

void InputMap::erase_action(const StringName &p_action) {
	if (actions_.erase(p_action) == 0) {
		standin::log_engine_error(missing_action(p_action));
	}
}

void InputMap::action_add_event(const StringName &p_action, const Ref<InputEvent> &p_event) {
	// Null events are refused here because the matching loops below dereference each stored event
	// without a test.
	if (p_event.is_null()) {
		standin::log_engine_error("It's not a reference to a valid InputEvent object.");
		return;
	}
	auto it = actions_.find(p_action);
	if (it == actions_.end()) {
		standin::log_engine_error(missing_action(p_action));
		return;
	}
	// Duplicates are not filtered out; the first one that matches decides.
	it->second.events.push_back(p_event);
}

bool InputMap::event_is_action(const Ref<InputEvent> &p_event, const StringName &p_action, bool p_exact_match) const {
	return p_event.is_valid() && event_get_action_status(p_event.ptr(), p_action, p_exact_match, nullptr);
}

// For an action event r_pressed is written even if the names differ, so it means something only
// when the result is true.
bool InputMap::event_get_action_status(const InputEvent *p_event, const StringName &p_action, bool p_exact_match,
		bool *r_pressed) const {
	auto it = actions_.find(p_action);
	if (it == actions_.end()) {
		standin::log_engine_error(missing_action(p_action));
		return false;
	}
	// An action event names its action; any other event is compared with
	// the events bound to it, in the order they were added.
	if (const InputEventAction *action = Object::cast_to<InputEventAction>(p_event); action != nullptr) {
		if (r_pressed != nullptr) {
			*r_pressed = action->is_pressed();
		}
		return action->get_action() == p_action;
	}
	for (const Ref<InputEvent> &bound : it->second.events) {
		bool pressed = false;
		if (bound->_standin_action_match(p_event, p_exact_match, &pressed)) {
			if (r_pressed != nullptr) {
				*r_pressed = pressed;
			}
			return true;
		}
	}
	return false;
}

// Unlike the status query, an unknown action gives -1 without a log entry, and modifiers are never
// compared exactly. An action event that names the action gets the index one past the bound
// events: with three of them, at 0 to 2, it gets 3.
int64_t InputMap::event_get_index(const InputEvent *p_event, const StringName &p_action) const {
	auto it = actions_.find(p_action);
	if (it == actions_.end()) {
		return -1;
	}
	if (const InputEventAction *action = Object::cast_to<InputEventAction>(p_event); action != nullptr) {
		return action->get_action() == p_action ? static_cast<int64_t>(it->second.events.size()) : -1;
	}
	for (size_t i = 0; i < it->second.events.size(); ++i) {
		bool pressed = false;
		if (it->second.events[i]->_standin_action_match(p_event, false, &pressed)) {
			return static_cast<int64_t>(i);
		}
	}
	return -1;
}

} // namespace godot
