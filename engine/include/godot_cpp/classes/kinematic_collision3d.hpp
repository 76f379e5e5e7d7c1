#pragma once

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <vector>

namespace godot {

namespace internal {
class PhysicsWorld3D;
}

// One motion's collision: how far the body travelled, what it did not
// travel, and the bodies it touched, deepest first. A collider that has been
// freed since reads as null.
class KinematicCollision3D : public RefCounted {
	GDCLASS(KinematicCollision3D, RefCounted)

	friend class internal::PhysicsWorld3D;

	struct Contact {
		uint64_t collider_id = 0;
		Vector3 position;
		Vector3 normal;
		real_t depth = 0;
	};

	Vector3 travel_;
	Vector3 remainder_;
	std::vector<Contact> contacts_;

	bool check_index(int32_t p_collision_index) const;

protected:
	static void _bind_methods();

public:
	~KinematicCollision3D() override;

	Vector3 get_travel() const { return travel_; }
	Vector3 get_remainder() const { return remainder_; }
	// The deepest penetration (0 when the bodies only touch).
	real_t get_depth() const;
	int32_t get_collision_count() const { return static_cast<int32_t>(contacts_.size()); }
	// The point on the collider and the collider's normal there, in world space.
	Vector3 get_position(int32_t p_collision_index = 0) const;
	Vector3 get_normal(int32_t p_collision_index = 0) const;
	Object *get_collider(int32_t p_collision_index = 0) const;
	uint64_t get_collider_id(int32_t p_collision_index = 0) const;
};

} // namespace godot
