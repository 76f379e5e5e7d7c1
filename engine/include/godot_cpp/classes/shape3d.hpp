#pragma once

#include <godot_cpp/classes/resource.hpp>

namespace godot {

// A 3D shape, placed by the CollisionShape3D that holds it.
class Shape3D : public Resource {
	GDCLASS(Shape3D, Resource)

protected:
	static void _bind_methods() {}

public:
	~Shape3D() override;
};

} // namespace godot
