/*
 * Defines the defaulted destructors of the body classes without further behaviour.
 */
#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>

namespace godot {

PhysicsBody3D::~PhysicsBody3D() = default;
StaticBody3D::~StaticBody3D() = default;

} // namespace godot
