#pragma once

#include <godot_cpp/classes/collision_object2d.hpp>

namespace godot {

// A region of 2D space. In the headless engine it detects no bodies; it
// receives input on its shapes as every CollisionObject2D does.
class Area2D : public CollisionObject2D {
	GDCLASS(Area2D, CollisionObject2D)

protected:
	static void _bind_methods() {}

public:
	~Area2D() override;
};

} // namespace godot
