#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

// An action pressed or released directly, without a device event.
class InputEventAction : public InputEvent {
	GDCLASS(InputEventAction, InputEvent)

	StringName action_;
	bool pressed_ = false;

protected:
	static void _bind_methods();

public:
	~InputEventAction() override;

	void set_action(const StringName &p_action) { action_ = p_action; }
	StringName get_action() const { return action_; }
	void set_pressed(bool p_pressed) { pressed_ = p_pressed; }
	bool is_pressed() const override { return pressed_; }
};

} // namespace godot
