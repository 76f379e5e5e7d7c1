/*
 * Registers a collision shape's shape resource and its disabled flag as scriptable properties,
 * each backed by a bound setter and getter.
 */
#include <godot_cpp/classes/collision_shape2d.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void CollisionShape2D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_shape", "shape"), &CollisionShape2D::set_shape);
	ClassDB::bind_method(D_METHOD("get_shape"), &CollisionShape2D::get_shape);
	ClassDB::bind_method(D_METHOD("set_disabled", "disabled"), &CollisionShape2D::set_disabled);
	ClassDB::bind_method(D_METHOD("is_disabled"), &CollisionShape2D::is_disabled);
	// The accessor strings repeat the bound method names, so renaming one means changing both
	// places.
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "shape"), "set_shape", "get_shape");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "disabled"), "set_disabled", "is_disabled");
}

CollisionShape2D::~CollisionShape2D() = default;

} // namespace godot
