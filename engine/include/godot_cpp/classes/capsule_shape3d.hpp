#pragma once

#include <godot_cpp/classes/shape3d.hpp>

namespace godot {

// A capsule along its Y axis, centred on its origin; the height is the
// whole length, caps included, so it is never below twice the radius (each
// setter moves the other value when needed).
class CapsuleShape3D : public Shape3D {
	GDCLASS(CapsuleShape3D, Shape3D)

	float radius_ = 0.5f;
	float height_ = 2.0f;

protected:
	static void _bind_methods();

public:
	~CapsuleShape3D() override;

	void set_radius(float p_radius);
	float get_radius() const { return radius_; }
	void set_height(float p_height);
	float get_height() const { return height_; }
};

} // namespace godot
