#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace godot {

// The state of the input actions. Events parsed here are kept until the
// start of the next frame; then each updates the actions it belongs to (by
// the InputMap) and goes on to the root viewport's push_input. Events pushed
// straight into a viewport do not change the actions, as in the engine. An
// action is pressed while any of its events is held; "just" pressed or
// released holds in the first process frame (and the first physics frame)
// after the change. Main thread only.
class Input : public Object {
	GDCLASS(Input, Object)

	struct ActionState {
		std::set<int64_t> held; // the action's events (by index) that are down
		bool exact = false;     // the last event matched the action exactly
		uint64_t pressed_process_frame = UINT64_MAX; // never
		uint64_t pressed_physics_frame = UINT64_MAX;
		uint64_t released_process_frame = UINT64_MAX;
		uint64_t released_physics_frame = UINT64_MAX;
		bool pressed() const { return !held.empty(); }
	};
	std::map<StringName, ActionState> actions_;
	std::vector<Ref<InputEvent>> buffered_;
	// The engine's default ("input_devices/pointing/emulate_mouse_from_touch").
	bool emulate_mouse_from_touch_ = true;
	int32_t mouse_from_touch_index_ = -1; // the touch that drives the mouse

	void parse_now(const Ref<InputEvent> &p_event);
	// The mouse event a touch or a drag makes, if any.
	Ref<InputEvent> mouse_from_touch(const Ref<InputEvent> &p_event);
	const ActionState *state_of(const StringName &p_action) const;

protected:
	static void _bind_methods();

public:
	~Input() override;

	static Input *get_singleton();

	bool is_action_pressed(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_just_pressed(const StringName &p_action, bool p_exact_match = false) const;
	bool is_action_just_released(const StringName &p_action, bool p_exact_match = false) const;

	// Queues the event for the start of the next frame.
	void parse_input_event(const Ref<InputEvent> &p_event);
	// Handles the queued events now (the main loop does this before each frame).
	void flush_buffered_events();

	// The first finger down also works the mouse: its touch makes a left
	// button event and its drags make motions, handled just before it.
	void set_emulate_mouse_from_touch(bool p_enable) { emulate_mouse_from_touch_ = p_enable; }
	bool is_emulating_mouse_from_touch() const { return emulate_mouse_from_touch_; }

	// Stand-in: forgets every state and queued event (a new engine run).
	void _standin_reset();
};

} // namespace godot
