#pragma once

#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// A button with a caption.
class Button : public BaseButton {
	GDCLASS(Button, BaseButton)

	String text_;

protected:
	static void _bind_methods();

public:
	~Button() override;

	void set_text(const String &p_text);
	String get_text() const;
};

} // namespace godot
