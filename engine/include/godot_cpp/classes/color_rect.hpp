#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/color.hpp>

namespace godot {

// A rectangle filled with one colour (opaque white unless set).
class ColorRect : public Control {
	GDCLASS(ColorRect, Control)

	Color color_{ 1, 1, 1, 1 };

protected:
	static void _bind_methods();

public:
	~ColorRect() override;

	void set_color(const Color &p_color);
	Color get_color() const;
};

} // namespace godot
