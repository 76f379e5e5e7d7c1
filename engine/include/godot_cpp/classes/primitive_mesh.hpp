#pragma once

#include <godot_cpp/classes/mesh.hpp>

namespace godot {

// Base of the meshes made from a few parameters.
class PrimitiveMesh : public Mesh {
	GDCLASS(PrimitiveMesh, Mesh)

protected:
	static void _bind_methods() {}

public:
	~PrimitiveMesh() override;
};

} // namespace godot
