/*
 * Holds the state of a rigid body: mass, velocity, freeze and sleep flags, and the list of bodies
 * it touches. Setting the velocity or the freeze flag wakes the body through set_sleeping, which
 * also restarts the still time. Contact reports come in through the object hooks, pass through the
 * touch list and go out as body_entered and body_exited. Unlike an area, a rigid body drops its
 * contacts silently when it leaves the tree or its monitoring is switched.
 */
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include "servers/physics_3d/touch_list_3d.hpp"

namespace godot {

void RigidBody3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_mass", "mass"), &RigidBody3D::set_mass);
	ClassDB::bind_method(D_METHOD("get_mass"), &RigidBody3D::get_mass);
	ClassDB::bind_method(D_METHOD("set_gravity_scale", "gravity_scale"), &RigidBody3D::set_gravity_scale);
	ClassDB::bind_method(D_METHOD("get_gravity_scale"), &RigidBody3D::get_gravity_scale);
	ClassDB::bind_method(D_METHOD("set_linear_velocity", "linear_velocity"), &RigidBody3D::set_linear_velocity);
	ClassDB::bind_method(D_METHOD("get_linear_velocity"), &RigidBody3D::get_linear_velocity);
	ClassDB::bind_method(D_METHOD("set_contact_monitor", "enabled"), &RigidBody3D::set_contact_monitor);
	ClassDB::bind_method(D_METHOD("is_contact_monitor_enabled"), &RigidBody3D::is_contact_monitor_enabled);
	ClassDB::bind_method(D_METHOD("set_max_contacts_reported", "amount"), &RigidBody3D::set_max_contacts_reported);
	ClassDB::bind_method(D_METHOD("get_max_contacts_reported"), &RigidBody3D::get_max_contacts_reported);
	ClassDB::bind_method(D_METHOD("get_contact_count"), &RigidBody3D::get_contact_count);
	ClassDB::bind_method(D_METHOD("set_freeze_enabled", "freeze_mode"), &RigidBody3D::set_freeze_enabled);
	ClassDB::bind_method(D_METHOD("is_freeze_enabled"), &RigidBody3D::is_freeze_enabled);
	ClassDB::bind_method(D_METHOD("set_freeze_mode", "freeze_mode"), &RigidBody3D::set_freeze_mode);
	ClassDB::bind_method(D_METHOD("get_freeze_mode"), &RigidBody3D::get_freeze_mode);
	ClassDB::bind_method(D_METHOD("set_sleeping", "sleeping"), &RigidBody3D::set_sleeping);
	ClassDB::bind_method(D_METHOD("is_sleeping"), &RigidBody3D::is_sleeping);
	ClassDB::bind_method(D_METHOD("set_can_sleep", "able_to_sleep"), &RigidBody3D::set_can_sleep);
	ClassDB::bind_method(D_METHOD("is_able_to_sleep"), &RigidBody3D::is_able_to_sleep);
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "mass"), "set_mass", "get_mass");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "gravity_scale"), "set_gravity_scale", "get_gravity_scale");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "linear_velocity"), "set_linear_velocity", "get_linear_velocity");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "contact_monitor"), "set_contact_monitor", "is_contact_monitor_enabled");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "max_contacts_reported"), "set_max_contacts_reported", "get_max_contacts_reported");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "freeze"), "set_freeze_enabled", "is_freeze_enabled");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "freeze_mode"), "set_freeze_mode", "get_freeze_mode");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "sleeping"), "set_sleeping", "is_sleeping");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "can_sleep"), "set_can_sleep", "is_able_to_sleep");
	ADD_SIGNAL(MethodInfo("body_entered", PropertyInfo(Variant::OBJECT, "body", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("body_exited", PropertyInfo(Variant::OBJECT, "body", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
}

RigidBody3D::RigidBody3D() :
		contacts_(std::make_unique<internal::TouchList3D>()) {}

// The touch list is owned by a unique_ptr, which needs the complete TouchList3D type at this point
// to destroy it.
RigidBody3D::~RigidBody3D() = default;

void RigidBody3D::_notification(int p_what) {
	// Out of the world the body touches nothing; the engine reports no
	// contact ends for a body that leaves.
	if (p_what == NOTIFICATION_EXIT_TREE) {
		contacts_->clear();
	}
}

void RigidBody3D::set_mass(real_t p_mass) {
	// Zero and negative masses are refused with a log entry, and the former mass is kept.
	if (p_mass <= 0) {
		standin::log_engine_error("Condition \"p_mass <= 0\" is true.");
		return;
	}
	mass_ = p_mass;
}

void RigidBody3D::set_linear_velocity(const Vector3 &p_linear_velocity) {
	linear_velocity_ = p_linear_velocity;
	// Wakes the body even when the new velocity is zero. Waking leaves linear_velocity_ untouched,
	// so the value just stored survives.
	set_sleeping(false);
}

void RigidBody3D::set_freeze_enabled(bool p_freeze_mode) {
	freeze_ = p_freeze_mode;
	// Runs for freezing and unfreezing alike, so a body that was asleep does not stay so after the
	// switch.
	set_sleeping(false);
}

void RigidBody3D::set_sleeping(bool p_sleeping) {
	sleeping_ = p_sleeping;
	// Restarts in both directions, so a body that has just been woken begins counting its still
	// time from zero.
	still_time_ = 0;
	if (p_sleeping) {
		// A sleeping body has no velocity, and the old one is not kept: after (3, 0, 0), sleeping
		// and waking again leaves (0, 0, 0). Anyone who wants the motion back has to set it anew.
		linear_velocity_ = Vector3();
	}
}

void RigidBody3D::set_can_sleep(bool p_active) {
	can_sleep_ = p_active;
	// Forbidding sleep also wakes a body that is asleep now. Allowing it changes nothing at once.
	if (!p_active) {
		set_sleeping(false);
	}
}

// RigidBody3D::set_contact_monitor (scene/3d/physics/rigid_body_3d.cpp).
void RigidBody3D::set_contact_monitor(bool p_enabled) {
	if (p_enabled == contact_monitor_) {
		return;
	}
	// Only switching off is blocked while contacts are locked, because it would empty the list in
	// the middle of a callback. The no-change test above comes first, so a repeated call is not
	// logged.
	if (!p_enabled && contacts_locked_) {
		standin::log_engine_error("Can't disable contact monitoring during in/out callback. Use "
								  "call_deferred(\"set_contact_monitor\", false) instead.");
		return;
	}
	contact_monitor_ = p_enabled;
	// Both directions start from an empty list. The result of clear is dropped, so no body_exited
	// is emitted for contacts that were still open.
	contacts_->clear();
}

int32_t RigidBody3D::get_contact_count() const {
	return contacts_->count();
}

void RigidBody3D::_standin_object_exited(CollisionObject3D *p_object) {
	// The list decides whether this report is a real end of contact. A false answer means no
	// signal. The object is dereferenced at once, so it must not be null.
	if (contacts_->mark_exited(p_object->get_instance_id())) {
		emit_signal("body_exited", p_object);
	}
}

void RigidBody3D::_standin_object_entered(CollisionObject3D *p_object) {
	if (contacts_->mark_entered(p_object->get_instance_id())) {
		emit_signal("body_entered", p_object);
	}
}

} // namespace godot
