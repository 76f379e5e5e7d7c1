/*
 * Answers whether a point in a shape's own coordinates lies inside it; the base class says no
 * unless a subclass overrides the test.
 */
#include <godot_cpp/classes/rectangle_shape2d.hpp>
#include <godot_cpp/classes/shape2d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <cmath>

namespace godot {

Shape2D::~Shape2D() = default;

bool Shape2D::_standin_has_point(const Vector2 &) const {
	return false;
}

void RectangleShape2D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_size", "size"), &RectangleShape2D::set_size);
	ClassDB::bind_method(D_METHOD("get_size"), &RectangleShape2D::get_size);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "size"), "set_size", "get_size");
}

RectangleShape2D::~RectangleShape2D() = default;

bool RectangleShape2D::_standin_has_point(const Vector2 &p_point) const {
	// The rectangle is centred on the origin and its edges count as inside: a size of 20 by 10
	// holds (10, 5) but not (11, 0).
	return std::abs(p_point.x) <= size_.x * 0.5f && std::abs(p_point.y) <= size_.y * 0.5f;
}

} // namespace godot
