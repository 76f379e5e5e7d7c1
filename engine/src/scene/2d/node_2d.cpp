/*
 * Registers the 2D node's position, rotation and scale with ClassDB, so that scripts and the
 * property system use the same accessors as C++ callers.
 */
#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void Node2D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_position", "position"), &Node2D::set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &Node2D::get_position);
	ClassDB::bind_method(D_METHOD("set_rotation", "radians"), &Node2D::set_rotation);
	ClassDB::bind_method(D_METHOD("get_rotation"), &Node2D::get_rotation);
	ClassDB::bind_method(D_METHOD("set_scale", "scale"), &Node2D::set_scale);
	ClassDB::bind_method(D_METHOD("get_scale"), &Node2D::get_scale);
	// Properties refer to their accessors by string, so these names have to match the ones bound
	// above.
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "rotation"), "set_rotation", "get_rotation");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "scale"), "set_scale", "get_scale");
}

Node2D::~Node2D() = default;

} // namespace godot
