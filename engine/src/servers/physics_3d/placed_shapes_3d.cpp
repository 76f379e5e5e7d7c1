/*
 * Turns an object's enabled shapes into world space and measures how near two such sets of shapes
 * come. place builds a Placed for one transform; the nearest functions then run shape pairs
 * through shape_contact and keep the smallest distance. A is tried elsewhere by shifting copies of
 * its shapes, so the Placed itself stays as it was. The variants with a limit share the same loops
 * but skip pairs that shape_distance_floor puts out of reach. When no pair is measured, the
 * distance stays infinite.
 */
#include "servers/physics_3d/placed_shapes_3d.hpp"

#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace godot::internal {

Placed place(CollisionObject3D *p_object, const Transform3D &p_transform) {
	Placed placed;
	placed.object = p_object;
	for (int32_t i = 0; i < p_object->get_child_count(); ++i) {
		// Only direct children count as holders; a collision shape deeper in the tree is not found
		// here.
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
		// The mean of the shape centres, not the middle of their extent. Spheres of radius 1 at x
		// = 0 and x = 4 give center 2 and bound 2 + 1 = 3.
		placed.center /= static_cast<real_t>(placed.shapes.size());
		for (const ShapeInstance3D &shape : placed.shapes) {
			placed.bound = std::max(placed.bound, (shape.center - placed.center).length() + shape.bound);
		}
	}
	return placed;
}

namespace {

real_t magnitude(const Vector3 &p_vector) {
	return std::abs(p_vector.x) + std::abs(p_vector.y) + std::abs(p_vector.z);
}

// The nearest pair; with a finite limit, pairs whose distance floor lies
// beyond it (with room for the rounding of either) are left out.
ShapeContact3D nearest_pair(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b, real_t p_limit) {
	const bool limited = p_limit < std::numeric_limits<real_t>::infinity();
	ShapeContact3D best;
	best.distance = std::numeric_limits<real_t>::infinity();
	for (ShapeInstance3D shape : p_a.shapes) {
		shape.translate(p_offset);
		for (const ShapeInstance3D &other : p_b.shapes) {
			if (limited) {
				// Grows with the coordinates, as float rounding does: magnitudes and bounds adding
				// up to 100 give 0.01 + 0.001 = 0.011.
				const real_t room = 0.01f + 1e-5f * (magnitude(shape.center) + magnitude(other.center) + shape.bound + other.bound);
				if (shape_distance_floor(shape, other) > p_limit + room) {
					continue;
				}
			}
			const ShapeContact3D contact = shape_contact(shape, other);
			if (contact.distance < best.distance) {
				best = contact;
			}
		}
	}
	return best;
}

ShapeContact3D nearest_among(const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others, real_t p_limit) {
	ShapeContact3D best;
	best.distance = std::numeric_limits<real_t>::infinity();
	for (const Placed *other : p_others) {
		const ShapeContact3D contact = nearest_pair(p_a, p_offset, *other, p_limit);
		if (contact.distance < best.distance) {
			best = contact;
		}
	}
	return best;
}

constexpr real_t NO_LIMIT = std::numeric_limits<real_t>::infinity();

} // namespace

ShapeContact3D nearest(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b) {
	return nearest_pair(p_a, p_offset, p_b, NO_LIMIT);
}

ShapeContact3D nearest_within(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b, real_t p_limit) {
	return nearest_pair(p_a, p_offset, p_b, p_limit);
}

// Compares only the bounding spheres, so true may still mean a gap between the shapes. Without the
// empty checks, an object with no shapes would pass for a point at the origin.
bool may_touch(const Placed &p_a, const Placed &p_b, real_t p_slack) {
	return !p_a.shapes.empty() && !p_b.shapes.empty() &&
			(p_a.center - p_b.center).length() - p_a.bound - p_b.bound <= p_slack;
}

ShapeContact3D nearest_of(const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others) {
	return nearest_among(p_a, p_offset, p_others, NO_LIMIT);
}

ShapeContact3D nearest_of_within(
		const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others, real_t p_limit) {
	return nearest_among(p_a, p_offset, p_others, p_limit);
}

// One-sided: A may look for B while B does not look for A.
bool looks_for(const CollisionObject3D *p_seeker, const CollisionObject3D *p_other) {
	return (p_seeker->get_collision_mask() & p_other->get_collision_layer()) != 0;
}

} // namespace godot::internal
