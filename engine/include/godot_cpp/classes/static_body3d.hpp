#pragma once

#include <godot_cpp/classes/physics_body3d.hpp>

namespace godot {

// A body that never moves by itself; others collide with it.
class StaticBody3D : public PhysicsBody3D {
	GDCLASS(StaticBody3D, PhysicsBody3D)

protected:
	static void _bind_methods() {}

public:
	~StaticBody3D() override;
};

} // namespace godot
