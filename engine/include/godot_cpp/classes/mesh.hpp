#pragma once

#include <godot_cpp/classes/resource.hpp>

namespace godot {

// The geometry that a MeshInstance3D shows; the headless engine keeps no
// vertices.
class Mesh : public Resource {
	GDCLASS(Mesh, Resource)

protected:
	static void _bind_methods() {}

public:
	~Mesh() override;
};

} // namespace godot
