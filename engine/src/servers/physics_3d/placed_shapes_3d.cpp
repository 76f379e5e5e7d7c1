#include "servers/physics_3d/placed_shapes_3d.hpp"

#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>
#include <limits>

namespace godot::internal {

Placed place(CollisionObject3D *p_object, const Transform3D &p_transform) {
	Placed placed;
	placed.object = p_object;
	for (int32_t i = 0; i < p_object->get_child_count(); ++i) {
		const CollisionShape3D *holder = Object::cast_to<CollisionShape3D>(p_object->get_child(i));
		ShapeInstance3D shape;
		if (holder != nullptr && !holder->is_disabled() &&
				make_shape_instance(holder->get_shape(), p_transform * holder->get_transform(), shape)) {
			placed.shapes.push_back(shape);
		}
	}
	if (!placed.shapes.empty()) {
		for (const ShapeInstance3D &shape : placed.shapes) {
			placed.center += shape.center;
		}
		placed.center /= static_cast<real_t>(placed.shapes.size());
		for (const ShapeInstance3D &shape : placed.shapes) {
			placed.bound = std::max(placed.bound, (shape.center - placed.center).length() + shape.bound);
		}
	}
	return placed;
}

ShapeContact3D nearest(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b) {
	ShapeContact3D best;
	best.distance = std::numeric_limits<real_t>::infinity();
	for (ShapeInstance3D shape : p_a.shapes) {
		shape.translate(p_offset);
		for (const ShapeInstance3D &other : p_b.shapes) {
			const ShapeContact3D contact = shape_contact(shape, other);
			if (contact.distance < best.distance) {
				best = contact;
			}
		}
	}
	return best;
}

bool may_touch(const Placed &p_a, const Placed &p_b, real_t p_slack) {
	return !p_a.shapes.empty() && !p_b.shapes.empty() &&
			(p_a.center - p_b.center).length() - p_a.bound - p_b.bound <= p_slack;
}

ShapeContact3D nearest_of(const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others) {
	ShapeContact3D best;
	best.distance = std::numeric_limits<real_t>::infinity();
	for (const Placed *other : p_others) {
		const ShapeContact3D contact = nearest(p_a, p_offset, *other);
		if (contact.distance < best.distance) {
			best = contact;
		}
	}
	return best;
}

bool looks_for(const CollisionObject3D *p_seeker, const CollisionObject3D *p_other) {
	return (p_seeker->get_collision_mask() & p_other->get_collision_layer()) != 0;
}

} // namespace godot::internal
