#pragma once

#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include "servers/physics_3d/shape_geometry_3d.hpp"

#include <vector>

namespace godot {
class CollisionObject3D;
}

namespace godot::internal {

// Passes that push an object out of what it overlaps.
constexpr int RECOVERY_PASSES = 4;

// An object's enabled shapes where it stands, with a sphere about them all.
struct Placed {
	CollisionObject3D *object = nullptr;
	std::vector<ShapeInstance3D> shapes;
	Vector3 center;
	real_t bound = 0;
};

Placed place(CollisionObject3D *p_object, const Transform3D &p_transform);
// The nearest pair of shapes between A (moved by the offset) and B.
ShapeContact3D nearest(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b);
// Whether two objects are near enough to be within the slack of each other.
bool may_touch(const Placed &p_a, const Placed &p_b, real_t p_slack);
// The nearest of several objects; the first of equals.
ShapeContact3D nearest_of(const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others);
// As nearest and nearest_of, for callers that want the nearest only when it
// lies within the limit: pairs of shapes surely farther are not measured, so
// a distance beyond the limit says only that nothing is within it.
ShapeContact3D nearest_within(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b, real_t p_limit);
ShapeContact3D nearest_of_within(
		const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others, real_t p_limit);
// Whether the seeker's mask looks for the other's layer.
bool looks_for(const CollisionObject3D *p_seeker, const CollisionObject3D *p_other);

} // namespace godot::internal
