#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <map>
#include <vector>

namespace godot {

// The named input actions and the events bound to each. The host fills it
// from the project's [input] section before the game starts. Main thread
// only.
class InputMap : public Object {
	GDCLASS(InputMap, Object)

	friend class Input;
	friend class InputEvent;

	struct Action {
		float deadzone = 0.2f;
		std::vector<Ref<InputEvent>> events;
	};
	std::map<StringName, Action> actions_;

	// Whether the event is the action's; an unknown action is an error.
	bool event_get_action_status(const InputEvent *p_event, const StringName &p_action, bool p_exact_match,
			bool *r_pressed) const;
	// Which of the action's events the event is (an action event comes after
	// the bound ones); -1 when it is none of them.
	int64_t event_get_index(const InputEvent *p_event, const StringName &p_action) const;

protected:
	static void _bind_methods();

public:
	~InputMap() override;

	static InputMap *get_singleton();

	bool has_action(const StringName &p_action) const;
	void add_action(const StringName &p_action, float p_deadzone = 0.2);
	void erase_action(const StringName &p_action);
	void action_add_event(const StringName &p_action, const Ref<InputEvent> &p_event);
	bool event_is_action(const Ref<InputEvent> &p_event, const StringName &p_action, bool p_exact_match = false) const;

	// Stand-in: forgets every action (a new engine run starts empty).
	void _standin_clear() { actions_.clear(); }
};

} // namespace godot
