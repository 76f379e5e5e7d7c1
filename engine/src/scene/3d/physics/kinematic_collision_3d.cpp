/*
 * Gives scripts read access to the result of a move that hit something: the motion values and a
 * list of contacts. Contacts are addressed by index, and each indexed getter goes through
 * check_index() first, so a bad index is logged and answered with a neutral value.
 */
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include <algorithm>

namespace godot {

void KinematicCollision3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_travel"), &KinematicCollision3D::get_travel);
	ClassDB::bind_method(D_METHOD("get_remainder"), &KinematicCollision3D::get_remainder);
	ClassDB::bind_method(D_METHOD("get_depth"), &KinematicCollision3D::get_depth);
	ClassDB::bind_method(D_METHOD("get_collision_count"), &KinematicCollision3D::get_collision_count);
	ClassDB::bind_method(D_METHOD("get_position", "collision_index"), &KinematicCollision3D::get_position);
	ClassDB::bind_method(D_METHOD("get_normal", "collision_index"), &KinematicCollision3D::get_normal);
	ClassDB::bind_method(D_METHOD("get_collider", "collision_index"), &KinematicCollision3D::get_collider);
	ClassDB::bind_method(D_METHOD("get_collider_id", "collision_index"), &KinematicCollision3D::get_collider_id);
}

KinematicCollision3D::~KinematicCollision3D() = default;

bool KinematicCollision3D::check_index(int32_t p_collision_index) const {
	// Valid indices run from 0 to the count minus one: with two contacts, 0 and 1 pass and 2 is
	// refused. Negatives must be caught here, because the getters cast the index to size_t, which
	// would make -1 a huge number.
	if (p_collision_index < 0 || p_collision_index >= get_collision_count()) {
		standin::log_engine_error("Index p_collision_index = " + std::to_string(p_collision_index) +
				" is out of bounds (result.collision_count = " + std::to_string(get_collision_count()) + ").");
		return false;
	}
	return true;
}

real_t KinematicCollision3D::get_depth() const {
	// The deepest contact decides: depths 0.01 and 0.04 give 0.04. Starting from 0 means that no
	// contacts give 0.
	real_t depth = 0;
	for (const Contact &contact : contacts_) {
		depth = std::max(depth, contact.depth);
	}
	return depth;
}

Vector3 KinematicCollision3D::get_position(int32_t p_collision_index) const {
	return check_index(p_collision_index) ? contacts_[static_cast<size_t>(p_collision_index)].position : Vector3();
}

Vector3 KinematicCollision3D::get_normal(int32_t p_collision_index) const {
	return check_index(p_collision_index) ? contacts_[static_cast<size_t>(p_collision_index)].normal : Vector3();
}

Object *KinematicCollision3D::get_collider(int32_t p_collision_index) const {
	// Contacts keep the collider's id, not a pointer, so a collider freed since the move gives
	// null here, while get_collider_id() still returns the stored id.
	return check_index(p_collision_index) ? ObjectDB::get_instance(contacts_[static_cast<size_t>(p_collision_index)].collider_id)
										  : nullptr;
}

uint64_t KinematicCollision3D::get_collider_id(int32_t p_collision_index) const {
	return check_index(p_collision_index) ? contacts_[static_cast<size_t>(p_collision_index)].collider_id : 0;
}

} // namespace godot
