#pragma once

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/basis.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {
class Shape3D;
}

namespace godot::internal {

// A shape placed in the world. Spheres and capsules are a core (a point or
// a segment) widened by a radius; boxes may be turned any way. Scale is
// taken per axis for boxes; round shapes take the largest scale across
// their core.
struct ShapeInstance3D {
	enum Kind {
		ROUND, // a sphere (a == b) or a capsule
		BOX,
	};

	Kind kind = ROUND;
	Vector3 center;
	Basis axes; // orthonormal
	Vector3 half_extents; // BOX
	Vector3 a; // ROUND: the core's ends
	Vector3 b;
	real_t radius = 0; // ROUND
	real_t bound = 0; // radius of a sphere about center holding the shape

	void translate(const Vector3 &p_offset) {
		center += p_offset;
		a += p_offset;
		b += p_offset;
	}
};

// False when the resource is no shape that the headless engine simulates or
// the placement squashes it flat.
bool make_shape_instance(const Ref<Shape3D> &p_shape, const Transform3D &p_transform, ShapeInstance3D &r_instance);

// How two shapes lie to each other: the distance between their surfaces
// (negative: the depth of their overlap), the normal that would push A away
// from B, and the point of B nearest to A. Exact for round shapes against
// each other and against boxes; between two boxes the distance comes from
// their separating axes (exact when they overlap, never more than the true
// distance when they are apart).
struct ShapeContact3D {
	real_t distance = 0;
	Vector3 normal = Vector3(0, 1, 0);
	Vector3 point;
};

ShapeContact3D shape_contact(const ShapeInstance3D &p_a, const ShapeInstance3D &p_b);

// A floor under the distance shape_contact finds, cheap where that is dear:
// for a capsule and a box, the distance from the capsule's middle to the box
// less the capsule's bound. Minus infinity where no floor is cheaper than
// the distance itself.
real_t shape_distance_floor(const ShapeInstance3D &p_a, const ShapeInstance3D &p_b);

} // namespace godot::internal
