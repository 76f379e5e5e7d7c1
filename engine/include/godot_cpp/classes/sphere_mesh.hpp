/*
 * Holds a sphere mesh's radius and height; neither setter checks its value or adjusts the other
 * field.
 */
#pragma once

#include <godot_cpp/classes/primitive_mesh.hpp>

namespace godot {

class SphereMesh : public PrimitiveMesh {
	GDCLASS(SphereMesh, PrimitiveMesh)

	float radius_ = 0.5f;
	// The defaults make a round sphere: 2 * 0.5 = 1.0.
	float height_ = 1.0f;

protected:
	static void _bind_methods();

public:
	~SphereMesh() override;

	void set_radius(float p_radius) { radius_ = p_radius; }
	float get_radius() const { return radius_; }
	void set_height(float p_height) { height_ = p_height; }
	float get_height() const { return height_; }
};

} // namespace godot
