#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// One line of text the player edits. It takes the focus by default
// (FOCUS_ALL) and acts on the key events it receives while it has the focus:
// grabbing the focus enters edit mode when the line is editable; Enter (or
// the keypad's Enter), the default keys of "ui_text_submit", emits
// "text_submitted" with the text and leaves edit mode, keeping the focus; a
// further Enter enters edit mode again. A line that is not editable never
// enters edit mode, and making it not editable leaves edit mode. The text
// set from code emits nothing. The stand-in types no characters: tests set
// the text the player typed.
class LineEdit : public Control {
	GDCLASS(LineEdit, Control)

	String text_;
	String placeholder_;
	bool editable_ = true;
	bool editing_ = false;

	// Enters or leaves edit mode, as the engine's edit() and unedit() do.
	void set_editing(bool p_editing);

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
