/*
 * Stores the colour of a rectangle and exposes it as the "color" property. The value is kept as
 * given, without clamping, and no drawing is done here.
 */
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void ColorRect::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_color", "color"), &ColorRect::set_color);
	ClassDB::bind_method(D_METHOD("get_color"), &ColorRect::get_color);
	ADD_PROPERTY(PropertyInfo(Variant::COLOR, "color"), "set_color", "get_color");
}

ColorRect::~ColorRect() = default;

void ColorRect::set_color(const Color &p_color) {
	color_ = p_color;
}

Color ColorRect::get_color() const {
	return color_;
}

} // namespace godot
