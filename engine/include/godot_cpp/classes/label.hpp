/*
 * Adds one private string to Control; the text is changed and read only through set_text and
 * get_text.
 */
#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// A line of text.
class Label : public Control {
	GDCLASS(Label, Control)

	String text_;

protected:
	static void _bind_methods();

public:
	Label();
	~Label() override;

	void set_text(const String &p_text);
	String get_text() const;
};

} // namespace godot
