/*
 * Defines the defaulted destructors of the visual base classes without further behaviour.
 */
#include <godot_cpp/classes/geometry_instance3d.hpp>
#include <godot_cpp/classes/visual_instance3d.hpp>

namespace godot {

VisualInstance3D::~VisualInstance3D() = default;
GeometryInstance3D::~GeometryInstance3D() = default;

} // namespace godot
