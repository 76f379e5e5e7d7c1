/*
 * Keeps the full size, not half extents, for the point test it overrides: the default (20, 20)
 * reaches from -10 to 10 on each axis.
 */
#pragma once

#include <godot_cpp/classes/shape2d.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace godot {

// A rectangle centred on its origin.
class RectangleShape2D : public Shape2D {
	GDCLASS(RectangleShape2D, Shape2D)

	Vector2 size_ = Vector2(20, 20);

protected:
	static void _bind_methods();

public:
	~RectangleShape2D() override;

	void set_size(const Vector2 &p_size) { size_ = p_size; }
	Vector2 get_size() const { return size_; }

	bool _standin_has_point(const Vector2 &p_point) const override;
};

} // namespace godot
