/*
 * Publishes the picking flag of 2D collision objects and forwards input events as a signal while
 * that flag is set.
 */
#include <godot_cpp/classes/area2d.hpp>
#include <godot_cpp/classes/collision_object2d.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void CollisionObject2D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_pickable", "enabled"), &CollisionObject2D::set_pickable);
	ClassDB::bind_method(D_METHOD("is_pickable"), &CollisionObject2D::is_pickable);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "input_pickable"), "set_pickable", "is_pickable");
	ADD_SIGNAL(MethodInfo("input_event", PropertyInfo(Variant::OBJECT, "viewport", PROPERTY_HINT_RESOURCE_TYPE, "Node"),
			PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent"),
			PropertyInfo(Variant::INT, "shape_idx")));
}

CollisionObject2D::~CollisionObject2D() = default;

void CollisionObject2D::_standin_input_event(Viewport *p_viewport, const Ref<InputEvent> &p_event, int64_t p_shape_idx) {
	// The flag is read at delivery, so turning it off drops later events without the caller having
	// to know.
	if (!pickable_) {
		return;
	}
	// The arguments follow the order declared for input_event in _bind_methods.
	emit_signal("input_event", p_viewport, p_event, p_shape_idx);
}

Area2D::~Area2D() = default;

} // namespace godot
