#pragma once

#include <godot_cpp/classes/node3d.hpp>

namespace godot {

// Base of the 3D physics objects. The headless engine has no collision
// shapes, so nothing here takes part in collisions.
class CollisionObject3D : public Node3D {
	GDCLASS(CollisionObject3D, Node3D)

protected:
	static void _bind_methods() {}

public:
	~CollisionObject3D() override;
};

} // namespace godot
