/*
 * Ties a collision object to the physics world and holds its layer and mask bits. The object joins
 * the tree's world on NOTIFICATION_ENTER_WORLD, passes on transform changes while world_ is set,
 * and leaves on NOTIFICATION_EXIT_WORLD. Layers and masks can be set as whole bit fields or by a
 * number from 1 to 32.
 */
#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"

namespace godot {

namespace {

// Has to pass before a layer number is used as a shift count: 0 would shift by -1 and 33 by 32,
// both undefined for a 32-bit value.
bool check_layer_number(int32_t p_layer_number, const char *p_what) {
	if (p_layer_number < 1) {
		standin::log_engine_error(std::string(p_what) +
				" number must be between 1 and 32 inclusive.");
		return false;
	}
	if (p_layer_number > 32) {
		standin::log_engine_error(std::string(p_what) +
				" number must be between 1 and 32 inclusive.");
		return false;
	}
	return true;
}

uint32_t with_bit(uint32_t p_bits, int32_t p_layer_number, bool p_value) {
	// Layer numbers start at 1 and bits at 0. Setting layer 2 in binary 0101 gives 0111, and
	// clearing layer 1 in 0101 gives 0100. The unsigned 1u lets layer 32 reach the top bit.
	const uint32_t bit = 1u << (p_layer_number - 1);
	return p_value ? (p_bits | bit) : (p_bits & ~bit);
}

} // namespace

void CollisionObject3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_collision_layer", "layer"), &CollisionObject3D::set_collision_layer);
	ClassDB::bind_method(D_METHOD("get_collision_layer"), &CollisionObject3D::get_collision_layer);
	ClassDB::bind_method(D_METHOD("set_collision_mask", "mask"), &CollisionObject3D::set_collision_mask);
	ClassDB::bind_method(D_METHOD("get_collision_mask"), &CollisionObject3D::get_collision_mask);
	ClassDB::bind_method(D_METHOD("set_collision_layer_value", "layer_number", "value"),
			&CollisionObject3D::set_collision_layer_value);
	ClassDB::bind_method(D_METHOD("get_collision_layer_value", "layer_number"), &CollisionObject3D::get_collision_layer_value);
	ClassDB::bind_method(D_METHOD("set_collision_mask_value", "layer_number", "value"),
			&CollisionObject3D::set_collision_mask_value);
	ClassDB::bind_method(D_METHOD("get_collision_mask_value", "layer_number"), &CollisionObject3D::get_collision_mask_value);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "collision_layer"), "set_collision_layer", "get_collision_layer");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "collision_mask"), "set_collision_mask", "get_collision_mask");
}

CollisionObject3D::~CollisionObject3D() {
	// world_ is still set only if the object is destroyed without having had
	// NOTIFICATION_EXIT_WORLD. The world is then told to forget it.
	if (world_ != nullptr) {
		world_->forget(this);
	}
}

void CollisionObject3D::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_WORLD:
			world_ = get_tree()->physics_world_;
			world_->add(this);
			break;
		case NOTIFICATION_EXIT_WORLD:
			if (world_ != nullptr) {
				internal::PhysicsWorld3D *world = world_;
				// Cleared before remove is called, so that anything the removal sets off already
				// finds this object outside the world and reports no movement to it.
				world_ = nullptr;
				world->remove(this);
			}
			break;
		default:
			break;
	}
}

void CollisionObject3D::_standin_global_transform_changed() {
	// Node3D calls this hook on each transform change it propagates, also outside a world, where
	// there is nobody to tell.
	if (world_ != nullptr) {
		world_->moved(this);
	}
}

// By default touches are ignored. Area3D and RigidBody3D have their own versions, which keep lists
// and emit signals.
void CollisionObject3D::_standin_object_exited(CollisionObject3D *) {}
void CollisionObject3D::_standin_object_entered(CollisionObject3D *) {}

void CollisionObject3D::set_collision_layer_value(int32_t p_layer_number, bool p_value) {
	if (check_layer_number(p_layer_number, "Collision layer")) {
		set_collision_layer(with_bit(collision_layer_, p_layer_number, p_value));
	}
}

bool CollisionObject3D::get_collision_layer_value(int32_t p_layer_number) const {
	// An invalid number is logged and reads as false, and the short circuit keeps it from reaching
	// the shift.
	return check_layer_number(p_layer_number, "Collision layer") && (collision_layer_ & (1u << (p_layer_number - 1))) != 0;
}

void CollisionObject3D::set_collision_mask_value(int32_t p_layer_number, bool p_value) {
	if (check_layer_number(p_layer_number, "Collision layer")) {
		set_collision_mask(with_bit(collision_mask_, p_layer_number, p_value));
	}
}

bool CollisionObject3D::get_collision_mask_value(int32_t p_layer_number) const {
	return check_layer_number(p_layer_number, "Collision layer") && (collision_mask_ & (1u << (p_layer_number - 1))) != 0;
}

} // namespace godot
