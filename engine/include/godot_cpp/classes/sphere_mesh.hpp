/*
 * Stores a sphere's radius and height as two independent values.
 */
#pragma once

#include <godot_cpp/classes/primitive_mesh.hpp>

namespace godot {

class SphereMesh : public PrimitiveMesh {
	GDCLASS(SphereMesh, PrimitiveMesh)

	double radius_ = 0.5;
	// The default is twice the default radius; changing one later does not adjust the other.
	double height_ = 1.0;

protected:
	static void _bind_methods();

public:
	~SphereMesh() override;

	void set_radius(double p_radius) { radius_ = p_radius; }
	double get_radius() const { return radius_; }
	void set_height(double p_height) { height_ = p_height; }
	double get_height() const { return height_; }
};

} // namespace godot
