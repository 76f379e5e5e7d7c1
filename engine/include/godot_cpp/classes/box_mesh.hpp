/*
 * Holds a box mesh's size, one unit along each axis until set_size replaces it; the setter stores
 * the vector unchanged.
 */
#pragma once

#include <godot_cpp/classes/primitive_mesh.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

class BoxMesh : public PrimitiveMesh {
	GDCLASS(BoxMesh, PrimitiveMesh)

	Vector3 size_ = Vector3(1, 1, 1);

protected:
	static void _bind_methods();

public:
	~BoxMesh() override;

	void set_size(const Vector3 &p_size) { size_ = p_size; }
	Vector3 get_size() const { return size_; }
};

} // namespace godot
