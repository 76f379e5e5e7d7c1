#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/ref.hpp>

// A text line that reports through "signal_is_focus_typing" whether the
// player is typing in it: true when it gains the focus or a touch lands on
// it, false when it loses the focus or a touch lands elsewhere, which also
// takes its focus away (touch screens show no other way to leave it). Main
// thread only.
class FocusLineEdit : public godot::LineEdit {
	GDCLASS(FocusLineEdit, godot::LineEdit)

	// What it last reported.
	bool typing_ = false;

	void report(bool p_is_typing);

protected:
	static void _bind_methods();

public:
	FocusLineEdit() = default;
	~FocusLineEdit() override = default;

	void _ready() override;
	void _input(const godot::Ref<godot::InputEvent> &p_event) override;

	// What it last reported: whether the player is typing in it.
	bool is_typing() const { return typing_; }

	// Handlers of its own focus signals.
	void on_focus_entered();
	void on_focus_exited();
};
