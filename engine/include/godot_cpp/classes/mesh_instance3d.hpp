#pragma once

#include <godot_cpp/classes/geometry_instance3d.hpp>
#include <godot_cpp/classes/mesh.hpp>
#include <godot_cpp/classes/ref.hpp>

namespace godot {

// A node that shows a mesh (or nothing, without one).
class MeshInstance3D : public GeometryInstance3D {
	GDCLASS(MeshInstance3D, GeometryInstance3D)

	Ref<Mesh> mesh_;

protected:
	static void _bind_methods();

public:
	~MeshInstance3D() override;

	void set_mesh(const Ref<Mesh> &p_mesh) { mesh_ = p_mesh; }
	Ref<Mesh> get_mesh() const { return mesh_; }
};

} // namespace godot
