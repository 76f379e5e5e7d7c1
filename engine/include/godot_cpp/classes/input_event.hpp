#pragma once

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

class InputMap;

// Base of every input event (stand-in: Resource is folded into RefCounted).
// Whether an event is an action's is asked of the InputMap, which compares it
// with the events bound to the action.
class InputEvent : public RefCounted {
	GDCLASS(InputEvent, RefCounted)

	friend class InputMap;

protected:
	static void _bind_methods();

	// The engine's matching of an action's bound event (this) against an
	// incoming one; sets r_pressed when they match.
	virtual bool _standin_action_match(const InputEvent *p_event, bool p_exact_match, bool *r_pressed) const;

public:
	~InputEvent() override;

	virtual bool is_pressed() const;
	virtual bool is_echo() const;

	bool is_action(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_pressed(const StringName &p_action, bool p_allow_echo = false, bool p_exact_match = false) const;
	bool is_action_released(const StringName &p_action, bool p_exact_match = false) const;
};

} // namespace godot
