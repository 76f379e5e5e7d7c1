#pragma once

#include <godot_cpp/variant/vector2.hpp>

namespace godot {

// An axis-aligned rectangle: its top-left corner and its size.
struct Rect2 {
	Vector2 position;
	Vector2 size;

	Rect2() {}
	Rect2(const Vector2 &p_position, const Vector2 &p_size) :
			position(p_position), size(p_size) {}
	Rect2(real_t p_x, real_t p_y, real_t p_width, real_t p_height) :
			position(p_x, p_y), size(p_width, p_height) {}

	const Vector2 &get_position() const { return position; }
	const Vector2 &get_size() const { return size; }

	// The left and top edges are inside, the right and bottom edges are not.
	bool has_point(const Vector2 &p_point) const {
		return p_point.x >= position.x && p_point.y >= position.y && p_point.x < position.x + size.x &&
				p_point.y < position.y + size.y;
	}

	bool operator==(const Rect2 &p_rect) const { return position == p_rect.position && size == p_rect.size; }
	bool operator!=(const Rect2 &p_rect) const { return !(*this == p_rect); }
};

} // namespace godot
