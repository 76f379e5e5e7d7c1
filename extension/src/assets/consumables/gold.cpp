#include "assets/consumables/gold.hpp"

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/mesh_instance3d.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/basis.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace {

// Keeps the node's yaw and scale; its tilt and roll go. The scale is the
// node's scale in the world: under a scaled parent (the mesh of a scaled
// body) the node's own scale, put into the global transform, would shrink or
// grow it again on every frame. A node already upright is left alone, so a
// piece lying still costs the physics nothing and may sleep.
void keep_upright(godot::Node3D *p_node) {
	const godot::Transform3D current = p_node->get_global_transform();
	const godot::Vector3 yaw(0, p_node->get_global_rotation().y, 0);
	godot::Transform3D transform = current;
	const godot::Vector3 scale = transform.basis.get_scale();
	transform.basis = godot::Basis::from_euler(yaw, godot::EULER_ORDER_YXZ);
	transform.basis.scale(scale);
	if (transform != current) {
		p_node->set_global_transform(transform);
	}
}

} // namespace

void Gold::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD("set_gold_value", "gold_value"), &Gold::set_gold_value);
	godot::ClassDB::bind_method(godot::D_METHOD("get_gold_value"), &Gold::get_gold_value);
	ADD_PROPERTY(godot::PropertyInfo(godot::Variant::INT, "gold_value"), "set_gold_value", "get_gold_value");
}

void Gold::_ready() {
	animation_player_ = get_node<godot::AnimationPlayer>(ANIMATION_PLAYER_NAME);
	mesh_ = get_node<godot::MeshInstance3D>(MESH_NAME);
}

void Gold::_physics_process(double) {
	ensure_is_upright();
}

void Gold::ensure_is_upright() {
	keep_upright(this);
	if (mesh_ != nullptr) {
		keep_upright(mesh_);
	}
}
