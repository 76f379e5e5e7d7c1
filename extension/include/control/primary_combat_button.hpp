#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>

namespace godot {
class Sprite2D;
}

// The round combat button of the touch interface. A tap gives "simple_attack"
// on its release; holding it grows the inner circle by a hundredth of its
// size each frame, and at full size the button gives "spin_attack" at once,
// while the finger is still down, and the circle starts again from nothing.
// Let go early, the circle shrinks back by the same step.
class PrimaryCombatButton : public godot::Control {
	GDCLASS(PrimaryCombatButton, godot::Control)

	godot::Sprite2D *inner_circle_ = nullptr;
	godot::Sprite2D *outer_circle_ = nullptr;
	bool holding_ = false;
	bool spin_fired_ = false;

protected:
	static void _bind_methods();

public:
	PrimaryCombatButton() = default;
	~PrimaryCombatButton() override;

	// The handler of the button's own "gui_input": a touch press or release
	// of any touch index.
	void on_input_event(const godot::Ref<godot::InputEvent> &p_event);

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
