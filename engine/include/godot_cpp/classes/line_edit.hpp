#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

class InputEventKey;

// One line of text the player edits. It takes the focus by default
// (FOCUS_ALL) and acts on the key events it receives while it has the focus:
// grabbing the focus enters edit mode when the line is editable; Enter (or
// the keypad's Enter), the default keys of "ui_text_submit", emits
// "text_submitted" with the text and leaves edit mode, keeping the focus; a
// further Enter enters edit mode again. A line that is not editable never
// enters edit mode, and making it not editable leaves edit mode. The text
// set from code emits nothing. In edit mode a key press that carries a
// character (its unicode, without Ctrl, Alt or Meta) adds it at the end of
// the text and Backspace takes the last one away, each emitting
// "text_changed" with the new text; the caret stays at the end. A touch
// pressed on the line grabs the focus, as the engine's click emulated from a
// touch does.
class LineEdit : public Control {
	GDCLASS(LineEdit, Control)

	String text_;
	String placeholder_;
	bool editable_ = true;
	bool editing_ = false;

	// Enters or leaves edit mode, as the engine's edit() and unedit() do.
	void set_editing(bool p_editing);
	// A key pressed in edit mode other than Enter.
	void type_key(const InputEventKey &p_key);

protected:
	static void _bind_methods();
	void _notification(int p_what);

public:
	LineEdit();
	~LineEdit() override;

	// The key events the line acts on (stand-in detail).
	void _standin_gui_input(const Ref<InputEvent> &p_event) override;

	void set_text(const String &p_text);
	String get_text() const;
	void clear();
	void set_placeholder(const String &p_text);
	String get_placeholder() const;
	void set_editable(bool p_enabled);
	bool is_editable() const;
};

} // namespace godot
