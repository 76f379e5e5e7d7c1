#pragma once

#include <godot_cpp/variant/vector2.hpp>

namespace godot {

class CanvasItem;

namespace internal {

// A 2D affine transform: columns x and y, then the origin.
struct CanvasTransform {
	double xx = 1, xy = 0; // x axis
	double yx = 0, yy = 1; // y axis
	double ox = 0, oy = 0; // origin

	CanvasTransform operator*(const CanvasTransform &p_child) const;
	// Whether the transform can be inverted (no axis scaled to nothing).
	bool invertible() const;
	// A point in this transform's parent space taken to its own space.
	Vector2 xform_inv(const Vector2 &p_point) const;
};

// The item's transform in its canvas: Node2D and Control transforms composed
// up to the first ancestor that is not a canvas item.
CanvasTransform canvas_transform_of(const CanvasItem *p_item);

} // namespace internal
} // namespace godot
