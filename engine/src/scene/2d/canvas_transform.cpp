/*
 * Builds double-precision affine matrices from the position, rotation and scale of 2D items and
 * maps points back through them. canvas_transform_of climbs the parent chain, multiplying each
 * item's local matrix into the result. xform_inv divides by the determinant without testing it, so
 * invertible has to be asked first.
 */
#include "scene/2d/canvas_transform.hpp"

#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/node2d.hpp>

#include <cmath>

namespace godot::internal {

namespace {

CanvasTransform local_transform(const CanvasItem *p_item) {
	CanvasTransform t;
	double rotation = 0.0;
	Vector2 scale(1, 1);
	Vector2 position;
	// An item that is neither a Node2D nor a Control keeps the defaults above and contributes the
	// identity.
	if (const Node2D *node = Object::cast_to<Node2D>(p_item); node != nullptr) {
		position = node->get_position();
		rotation = node->get_rotation();
		scale = node->get_scale();
	} else if (const Control *control = Object::cast_to<Control>(p_item); control != nullptr) {
		position = control->get_position();
		rotation = control->get_rotation();
	}
	const double c = std::cos(rotation);
	const double s = std::sin(rotation);
	// For a quarter turn and scale (2, 1), the x axis becomes (0, 2) and the y axis (-1, 0).
	t.xx = c * scale.x;
	t.xy = s * scale.x;
	t.yx = -s * scale.y;
	t.yy = c * scale.y;
	t.ox = position.x;
	t.oy = position.y;
	return t;
}

} // namespace

CanvasTransform CanvasTransform::operator*(const CanvasTransform &p_child) const {
	CanvasTransform r;
	r.xx = xx * p_child.xx + yx * p_child.xy;
	r.xy = xy * p_child.xx + yy * p_child.xy;
	r.yx = xx * p_child.yx + yx * p_child.yy;
	r.yy = xy * p_child.yx + yy * p_child.yy;
	r.ox = xx * p_child.ox + yx * p_child.oy + ox;
	r.oy = xy * p_child.ox + yy * p_child.oy + oy;
	return r;
}

bool CanvasTransform::invertible() const {
	return xx * yy - yx * xy != 0.0;
}

Vector2 CanvasTransform::xform_inv(const Vector2 &p_point) const {
	const double det = xx * yy - yx * xy;
	const double px = p_point.x - ox;
	const double py = p_point.y - oy;
	return Vector2(static_cast<real_t>((yy * px - yx * py) / det), static_cast<real_t>((-xy * px + xx * py) / det));
}

CanvasTransform canvas_transform_of(const CanvasItem *p_item) {
	CanvasTransform t;
	for (const Node *node = p_item; node != nullptr; node = node->get_parent()) {
		const CanvasItem *item = Object::cast_to<CanvasItem>(node);
		if (item == nullptr) {
			break;
		}
		// The ancestor goes on the left, so a point passes through the item's own matrix first and
		// the outermost one last.
		t = local_transform(item) * t;
	}
	return t;
}

} // namespace godot::internal
