/*
 * Places sphere, capsule and box resources in the world and measures the distance between pairs of
 * them. make_shape_instance folds scale into the sizes, so the measuring code works with
 * orthonormal axes and plain lengths. shape_contact picks the routine by kind: closest points of
 * two cores, a search along a core against a box, or separating axes for two boxes. In each the
 * normal points from B towards A, and a negative distance is a depth.
 */
#include "servers/physics_3d/shape_geometry_3d.hpp"

#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/capsule_shape3d.hpp>
#include <godot_cpp/classes/shape3d.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace godot::internal {

namespace {

real_t clamp01(real_t p_value) {
	return std::min<real_t>(1, std::max<real_t>(0, p_value));
}

// The nearest points of two segments (either may be a point).
void closest_points(const Vector3 &p_p1, const Vector3 &p_q1, const Vector3 &p_p2, const Vector3 &p_q2, Vector3 &r_c1,
		Vector3 &r_c2) {
	const real_t epsilon = 1e-12f;
	const Vector3 d1 = p_q1 - p_p1;
	const Vector3 d2 = p_q2 - p_p2;
	const Vector3 r = p_p1 - p_p2;
	const real_t a = d1.dot(d1);
	const real_t e = d2.dot(d2);
	const real_t f = d2.dot(r);
	real_t s = 0;
	real_t t = 0;
	if (a <= epsilon && e <= epsilon) {
		s = t = 0;
	} else if (a <= epsilon) {
		t = clamp01(f / e);
	} else {
		const real_t c = d1.dot(r);
		if (e <= epsilon) {
			s = clamp01(-c / a);
		} else {
			const real_t b = d1.dot(d2);
			const real_t denominator = a * e - b * b;
			// Parallel segments make the denominator zero. Any s will then do as a start, so 0 is
			// taken and t is fitted to it.
			s = denominator > epsilon ? clamp01((b * f - c * e) / denominator) : 0;
			t = (b * s + f) / e;
			// t was not clamped, so it may lie past an end of the second segment; it is pinned
			// there and s solved again for that end. Segments (0,0,0)-(2,0,0) and (3,1,0)-(3,2,0)
			// give s = 1, t = -1, then t = 0 and s = clamp01(6 / 4) = 1.
			if (t < 0) {
				t = 0;
				s = clamp01(-c / a);
			} else if (t > 1) {
				t = 1;
				s = clamp01((b - c) / a);
			}
		}
	}
	r_c1 = p_p1 + d1 * s;
	r_c2 = p_p2 + d2 * t;
}

// A point against a box: signed distance to its surface, the outward normal
// there and the nearest surface point.
ShapeContact3D point_box(const Vector3 &p_point, const ShapeInstance3D &p_box) {
	const Vector3 local = p_box.axes.xform_inv(p_point - p_box.center);
	const Vector3 &h = p_box.half_extents;
	ShapeContact3D contact;
	// A point exactly on a face counts as inside, which keeps it from the division by a zero
	// length below.
	const bool outside = std::abs(local.x) > h.x || std::abs(local.y) > h.y || std::abs(local.z) > h.z;
	Vector3 normal;
	Vector3 surface;
	if (outside) {
		surface = Vector3(std::clamp(local.x, -h.x, h.x), std::clamp(local.y, -h.y, h.y), std::clamp(local.z, -h.z, h.z));
		const Vector3 difference = local - surface;
		contact.distance = difference.length();
		normal = difference / contact.distance;
	} else {
		// Out through the nearest face.
		int axis = 0;
		real_t best = -std::numeric_limits<real_t>::infinity();
		for (int i = 0; i < 3; ++i) {
			// Not positive in here, so the largest is the shallowest way out. With half extents of
			// 1 and local (0.2, -0.9, 0) the values are -0.8, -0.1 and -1: out through -y at depth
			// 0.1.
			const real_t q = std::abs(local[i]) - h[i];
			if (q > best) {
				best = q;
				axis = i;
			}
		}
		contact.distance = best;
		const real_t sign = local[axis] < 0 ? -1.0f : 1.0f;
		normal[axis] = sign;
		surface = local;
		surface[axis] = sign * h[axis];
	}
	contact.normal = p_box.axes.xform(normal);
	contact.point = p_box.center + p_box.axes.xform(surface);
	return contact;
}

ShapeContact3D round_round(const ShapeInstance3D &p_a, const ShapeInstance3D &p_b) {
	Vector3 on_a;
	Vector3 on_b;
	closest_points(p_a.a, p_a.b, p_b.a, p_b.b, on_a, on_b);
	const Vector3 difference = on_a - on_b;
	const real_t length = difference.length();
	ShapeContact3D contact;
	contact.distance = length - p_a.radius - p_b.radius;
	// Cores that meet give no direction: push A up.
	contact.normal = length > 1e-9f ? difference / length : Vector3(0, 1, 0);
	contact.point = on_b + contact.normal * p_b.radius;
	return contact;
}

// The distance to a box is convex along the core, so a ternary search finds
// the core's nearest point.
ShapeContact3D round_box(const ShapeInstance3D &p_round, const ShapeInstance3D &p_box) {
	real_t low = 0;
	real_t high = 1;
	const Vector3 core = p_round.b - p_round.a;
	// A sphere's core has no length, so the search is skipped and the midpoint below is its
	// centre.
	if (core.length_squared() > 0) {
		// Each round keeps two thirds of the range; 40 rounds leave about 1e-7 of the core.
		for (int i = 0; i < 40; ++i) {
			const real_t m1 = low + (high - low) / 3;
			const real_t m2 = high - (high - low) / 3;
			if (point_box(p_round.a + core * m1, p_box).distance <= point_box(p_round.a + core * m2, p_box).distance) {
				high = m2;
			} else {
				low = m1;
			}
		}
	}
	ShapeContact3D contact = point_box(p_round.a + core * ((low + high) * 0.5f), p_box);
	contact.distance -= p_round.radius;
	return contact;
}

// Half the length of the box's shadow on the axis, which must be a unit vector for the result to
// be a distance.
real_t box_projection(const ShapeInstance3D &p_box, const Vector3 &p_axis) {
	return p_box.half_extents.x * std::abs(p_box.axes.get_column(0).dot(p_axis)) +
			p_box.half_extents.y * std::abs(p_box.axes.get_column(1).dot(p_axis)) +
			p_box.half_extents.z * std::abs(p_box.axes.get_column(2).dot(p_axis));
}

ShapeContact3D box_box(const ShapeInstance3D &p_a, const ShapeInstance3D &p_b) {
	Vector3 axes[15];
	int count = 0;
	for (int i = 0; i < 3; ++i) {
		axes[count++] = p_a.axes.get_column(i);
		axes[count++] = p_b.axes.get_column(i);
	}
	for (int i = 0; i < 3; ++i) {
		for (int j = 0; j < 3; ++j) {
			const Vector3 cross = p_a.axes.get_column(i).cross(p_b.axes.get_column(j));
			// Parallel edges give a cross product near zero that has no usable direction; the face
			// axes already cover that case.
			if (cross.length_squared() > 1e-10f) {
				axes[count++] = cross.normalized();
			}
		}
	}
	const Vector3 between = p_a.center - p_b.center;
	ShapeContact3D contact;
	contact.distance = -std::numeric_limits<real_t>::infinity();
	for (int i = 0; i < count; ++i) {
		Vector3 axis = axes[i];
		real_t along = between.dot(axis);
		// Turned to point from B to A, so that the winning axis can serve as the contact normal
		// unchanged.
		if (along < 0) {
			axis = -axis;
			along = -along;
		}
		const real_t separation = along - box_projection(p_a, axis) - box_projection(p_b, axis);
		// The largest separation wins: the widest gap when apart, the shallowest overlap when not.
		// Being strict, a tie stays with the earlier axis, and face axes come before edge pairs.
		if (separation > contact.distance) {
			contact.distance = separation;
			contact.normal = axis;
		}
	}
	contact.point = point_box(p_a.center, p_b).point;
	return contact;
}

} // namespace

bool make_shape_instance(const Ref<Shape3D> &p_shape, const Transform3D &p_transform, ShapeInstance3D &r_instance) {
	// A flattened basis has no three independent axes to orthonormalize.
	if (p_shape.is_null() || p_transform.basis.determinant() == 0) {
		return false;
	}
	const Vector3 scale = p_transform.basis.get_scale();
	// A mirrored basis reports negative scale, which would turn radii and extents negative.
	const Vector3 size(std::abs(scale.x), std::abs(scale.y), std::abs(scale.z));
	r_instance.center = p_transform.origin;
	r_instance.axes = p_transform.basis.orthonormalized();
	if (const SphereShape3D *sphere = Object::cast_to<SphereShape3D>(p_shape.ptr())) {
		r_instance.kind = ShapeInstance3D::ROUND;
		r_instance.radius = sphere->get_radius() * std::max({ size.x, size.y, size.z });
		r_instance.a = r_instance.b = r_instance.center;
		r_instance.bound = r_instance.radius;
		return true;
	}
	if (const CapsuleShape3D *capsule = Object::cast_to<CapsuleShape3D>(p_shape.ptr())) {
		r_instance.kind = ShapeInstance3D::ROUND;
		r_instance.radius = capsule->get_radius() * std::max(size.x, size.z);
		// The height includes both caps. Height 2 and radius 0.5 unscaled give half = 0.5 and
		// bound = 1; with a y scale of 0.25, 0.25 - 0.5 falls below 0 and the capsule becomes a
		// sphere.
		const real_t half = std::max<real_t>(0, capsule->get_height() * 0.5f * size.y - r_instance.radius);
		const Vector3 up = r_instance.axes.get_column(1) * half;
		r_instance.a = r_instance.center + up;
		r_instance.b = r_instance.center - up;
		r_instance.bound = half + r_instance.radius;
		return true;
	}
	if (const BoxShape3D *box = Object::cast_to<BoxShape3D>(p_shape.ptr())) {
		r_instance.kind = ShapeInstance3D::BOX;
		r_instance.half_extents = box->get_size() * 0.5f * size;
		r_instance.a = r_instance.b = r_instance.center;
		r_instance.bound = r_instance.half_extents.length();
		return true;
	}
	return false;
}

ShapeContact3D shape_contact(const ShapeInstance3D &p_a, const ShapeInstance3D &p_b) {
	if (p_a.kind == ShapeInstance3D::ROUND && p_b.kind == ShapeInstance3D::ROUND) {
		return round_round(p_a, p_b);
	}
	if (p_a.kind == ShapeInstance3D::ROUND) {
		return round_box(p_a, p_b);
	}
	if (p_b.kind == ShapeInstance3D::ROUND) {
		// Seen from the other side: the point is on the round B's surface,
		// the distance past the box's surface point.
		const ShapeContact3D from_box = round_box(p_b, p_a);
		ShapeContact3D contact;
		contact.distance = from_box.distance;
		contact.normal = -from_box.normal;
		// For a box face at x = 1 and a sphere of radius 0.5 centred at x = 2, the distance is
		// 0.5, so the point lands at x = 1.5 on the sphere.
		contact.point = from_box.point + from_box.normal * from_box.distance;
		return contact;
	}
	return box_box(p_a, p_b);
}

// No point of the capsule lies farther than bound from its centre, so one point_box call bounds
// the whole search in round_box, which makes 81. A centre 5 from the box with bound 1 gives a
// floor of 4. A sphere needs just one call anyway, so it gets no floor.
real_t shape_distance_floor(const ShapeInstance3D &p_a, const ShapeInstance3D &p_b) {
	const bool a_capsule = p_a.kind == ShapeInstance3D::ROUND && p_a.a != p_a.b;
	const bool b_capsule = p_b.kind == ShapeInstance3D::ROUND && p_b.a != p_b.b;
	if (a_capsule && p_b.kind == ShapeInstance3D::BOX) {
		return point_box(p_a.center, p_b).distance - p_a.bound;
	}
	if (b_capsule && p_a.kind == ShapeInstance3D::BOX) {
		return point_box(p_b.center, p_a).distance - p_b.bound;
	}
	return -std::numeric_limits<real_t>::infinity();
}

} // namespace godot::internal
