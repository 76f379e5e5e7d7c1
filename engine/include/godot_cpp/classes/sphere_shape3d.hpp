#pragma once

#include <godot_cpp/classes/shape3d.hpp>

namespace godot {

// A sphere centred on its origin.
class SphereShape3D : public Shape3D {
	GDCLASS(SphereShape3D, Shape3D)

	float radius_ = 0.5f;

protected:
	static void _bind_methods();

public:
	~SphereShape3D() override;

	void set_radius(float p_radius);
	float get_radius() const { return radius_; }
};

} // namespace godot
