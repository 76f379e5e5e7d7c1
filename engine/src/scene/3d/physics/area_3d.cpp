/*
 * Tracks which bodies are inside an area and signals when they come and go. Enter and exit reports
 * arrive through the two object hooks, which update a touch list of instance ids and emit a signal
 * when the list accepts the change. Overlap queries read that same list. Switching monitoring off
 * or leaving the tree empties it and reports the exits.
 */
#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"
#include "servers/physics_3d/touch_list_3d.hpp"

namespace godot {

void Area3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_monitoring", "enable"), &Area3D::set_monitoring);
	ClassDB::bind_method(D_METHOD("is_monitoring"), &Area3D::is_monitoring);
	ClassDB::bind_method(D_METHOD("set_monitorable", "enable"), &Area3D::set_monitorable);
	ClassDB::bind_method(D_METHOD("is_monitorable"), &Area3D::is_monitorable);
	ClassDB::bind_method(D_METHOD("has_overlapping_bodies"), &Area3D::has_overlapping_bodies);
	ClassDB::bind_method(D_METHOD("overlaps_body", "body"), &Area3D::overlaps_body);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "monitoring"), "set_monitoring", "is_monitoring");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "monitorable"), "set_monitorable", "is_monitorable");
	ADD_SIGNAL(MethodInfo("body_entered", PropertyInfo(Variant::OBJECT, "body", PROPERTY_HINT_RESOURCE_TYPE, "Node3D")));
	ADD_SIGNAL(MethodInfo("body_exited", PropertyInfo(Variant::OBJECT, "body", PROPERTY_HINT_RESOURCE_TYPE, "Node3D")));
}

Area3D::Area3D() :
		bodies_(std::make_unique<internal::TouchList3D>()) {}

// Defined here, where TouchList3D is a complete type, as the unique_ptr needs in order to delete
// it.
Area3D::~Area3D() = default;

void Area3D::_notification(int p_what) {
	if (p_what == NOTIFICATION_EXIT_TREE) {
		clear_monitoring();
	}
}

// Area3D::set_monitoring and set_monitorable (scene/3d/physics/area_3d.cpp).
void Area3D::set_monitoring(bool p_enable) {
	// Tested before the no-change check, so while locked even a call that would change nothing is
	// refused and logged.
	if (locked_) {
		standin::log_engine_error("Function blocked during in/out signal. Use set_deferred(\"monitoring\", true/false).");
		return;
	}
	if (p_enable == monitoring_) {
		return;
	}
	// Stored before the list is cleared, so body_exited handlers already find is_monitoring()
	// false.
	monitoring_ = p_enable;
	if (!monitoring_) {
		clear_monitoring();
	}
}

void Area3D::set_monitorable(bool p_enable) {
	const internal::PhysicsWorld3D *world = _standin_world();
	// Also refused while the physics world is flushing its queries, but only for an area inside
	// the tree.
	if (locked_ || (is_inside_tree() && world != nullptr && world->is_flushing_queries())) {
		standin::log_engine_error("Function blocked during in/out signal. Use set_deferred(\"monitorable\", true/false).");
		return;
	}
	monitorable_ = p_enable;
}

void Area3D::clear_monitoring() {
	// Emptied before the signals, as the engine does, so that handlers see
	// the area empty.
	internal::TouchList3D::Changes changes;
	changes.exited = bodies_->clear();
	internal::emit_touch_changes(this, changes);
}

void Area3D::_standin_object_exited(CollisionObject3D *p_object) {
	// The signal depends on the list's answer, so an exit it does not accept stays silent.
	// p_object must not be null.
	if (bodies_->mark_exited(p_object->get_instance_id())) {
		emit_signal("body_exited", p_object);
	}
}

void Area3D::_standin_object_entered(CollisionObject3D *p_object) {
	if (bodies_->mark_entered(p_object->get_instance_id())) {
		emit_signal("body_entered", p_object);
	}
}

bool Area3D::has_overlapping_bodies() const {
	return bodies_->count() > 0;
}

bool Area3D::overlaps_body(Node *p_body) const {
	// The null test comes first and guards the id lookup, so a null body simply counts as not
	// overlapping.
	return p_body != nullptr && bodies_->contains(p_body->get_instance_id());
}

} // namespace godot
