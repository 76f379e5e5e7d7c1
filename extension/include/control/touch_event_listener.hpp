#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/callable.hpp>

// The surface of the touch interface that catches the touches and drags that
// land on the screen outside the combat button, and hands each GUI input
// event to the handler bound to it.
class TouchEventListener : public godot::Control {
	GDCLASS(TouchEventListener, godot::Control)

protected:
	static void _bind_methods();

public:
	TouchEventListener() = default;
	~TouchEventListener() override;

	// Every "gui_input" of the listener goes to the handler.
	void bind_input_event_handler(const godot::Callable &p_handler);

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
