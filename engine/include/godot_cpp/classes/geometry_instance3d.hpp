#pragma once

#include <godot_cpp/classes/visual_instance3d.hpp>

namespace godot {

// Base of the drawn 3D nodes that have a geometry (meshes, 3D text).
class GeometryInstance3D : public VisualInstance3D {
	GDCLASS(GeometryInstance3D, VisualInstance3D)

protected:
	static void _bind_methods() {}

public:
	~GeometryInstance3D() override;
};

} // namespace godot
