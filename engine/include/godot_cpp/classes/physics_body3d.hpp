#pragma once

#include <godot_cpp/classes/collision_object3d.hpp>

namespace godot {

// A solid object: static, moved by code or moved by the physics step.
class PhysicsBody3D : public CollisionObject3D {
	GDCLASS(PhysicsBody3D, CollisionObject3D)

protected:
	static void _bind_methods() {}

public:
	~PhysicsBody3D() override;
};

} // namespace godot
