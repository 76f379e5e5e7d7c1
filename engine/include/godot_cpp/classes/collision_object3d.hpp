#pragma once

#include <godot_cpp/classes/node3d.hpp>

#include <cstdint>

namespace godot {

namespace internal {
class PhysicsWorld3D;
}

// Base of the 3D physics objects: areas and bodies. Its shapes are the
// CollisionShape3D children; it is in the physics world while it is inside
// the tree. Its layers say what it is, its mask what it looks for.
class CollisionObject3D : public Node3D {
	GDCLASS(CollisionObject3D, Node3D)

	friend class internal::PhysicsWorld3D;

	uint32_t collision_layer_ = 1;
	uint32_t collision_mask_ = 1;
	internal::PhysicsWorld3D *world_ = nullptr; // while inside the tree
	// The world's own record of this object, while in the world.
	uint32_t world_slot_ = 0;

protected:
	static void _bind_methods();
	void _notification(int p_what);

	internal::PhysicsWorld3D *_standin_world() const { return world_; }
	// Stand-in hooks of the physics world: another object leaves the world
	// (it leaves the tree) or enters it.
	virtual void _standin_object_exited(CollisionObject3D *p_object);
	virtual void _standin_object_entered(CollisionObject3D *p_object);
	// The world hears that this object may have moved.
	void _standin_global_transform_changed() override;

public:
	~CollisionObject3D() override;

	void set_collision_layer(uint32_t p_layer) { collision_layer_ = p_layer; }
	uint32_t get_collision_layer() const { return collision_layer_; }
	void set_collision_mask(uint32_t p_mask) { collision_mask_ = p_mask; }
	uint32_t get_collision_mask() const { return collision_mask_; }
	// Layer numbers run from 1 to 32; others are refused with an error.
	void set_collision_layer_value(int32_t p_layer_number, bool p_value);
	bool get_collision_layer_value(int32_t p_layer_number) const;
	void set_collision_mask_value(int32_t p_layer_number, bool p_value);
	bool get_collision_mask_value(int32_t p_layer_number) const;
};

} // namespace godot
