#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <algorithm>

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

Area3D::~Area3D() = default;

void Area3D::_notification(int p_what) {
	if (p_what == NOTIFICATION_EXIT_TREE) {
		clear_monitoring();
	}
}

void Area3D::set_monitoring(bool p_enable) {
	if (p_enable == monitoring_) {
		return;
	}
	monitoring_ = p_enable;
	if (!monitoring_) {
		clear_monitoring();
	}
}

void Area3D::clear_monitoring() {
	// Signal handlers may change the list; it is emptied first, as the
	// engine does.
	std::vector<BodyState> bodies;
	bodies.swap(bodies_);
	for (const BodyState &state : bodies) {
		Object *body = ObjectDB::get_instance(state.id);
		if (body != nullptr && state.in_tree) {
			emit_signal("body_exited", body);
		}
	}
}

void Area3D::update_overlaps(const std::vector<uint64_t> &p_overlapping) {
	// Bodies that stopped overlapping (or left the tree) first, then the
	// new ones; each list in the order the area met them.
	std::vector<BodyState> left;
	std::vector<BodyState> kept;
	for (const BodyState &state : bodies_) {
		const bool still = std::find(p_overlapping.begin(), p_overlapping.end(), state.id) != p_overlapping.end();
		(still ? kept : left).push_back(state);
	}
	std::vector<uint64_t> entered;
	for (uint64_t id : p_overlapping) {
		const bool known = std::any_of(kept.begin(), kept.end(), [id](const BodyState &s) { return s.id == id; });
		if (!known) {
			kept.push_back(BodyState{ id, true });
			entered.push_back(id);
		}
	}
	bodies_ = kept;
	const uint64_t self = get_instance_id();
	for (const BodyState &state : left) {
		Object *body = ObjectDB::get_instance(state.id);
		if (body != nullptr && state.in_tree && ObjectDB::get_instance(self) != nullptr) {
			emit_signal("body_exited", body);
		}
	}
	for (uint64_t id : entered) {
		Object *body = ObjectDB::get_instance(id);
		if (body != nullptr && ObjectDB::get_instance(self) != nullptr && monitoring_) {
			emit_signal("body_entered", body);
		}
	}
}

void Area3D::_standin_object_exited(CollisionObject3D *p_object) {
	const uint64_t id = p_object->get_instance_id();
	for (BodyState &state : bodies_) {
		if (state.id == id && state.in_tree) {
			state.in_tree = false;
			emit_signal("body_exited", p_object);
			return;
		}
	}
}

void Area3D::_standin_object_entered(CollisionObject3D *p_object) {
	const uint64_t id = p_object->get_instance_id();
	for (BodyState &state : bodies_) {
		if (state.id == id && !state.in_tree) {
			state.in_tree = true;
			emit_signal("body_entered", p_object);
			return;
		}
	}
}

bool Area3D::has_overlapping_bodies() const {
	return std::any_of(bodies_.begin(), bodies_.end(), [](const BodyState &s) { return s.in_tree; });
}

bool Area3D::overlaps_body(Node *p_body) const {
	if (p_body == nullptr) {
		return false;
	}
	const uint64_t id = p_body->get_instance_id();
	return std::any_of(bodies_.begin(), bodies_.end(), [id](const BodyState &s) { return s.id == id && s.in_tree; });
}

} // namespace godot
