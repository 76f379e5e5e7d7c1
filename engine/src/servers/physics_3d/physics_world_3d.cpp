#include "servers/physics_3d/physics_world_3d.hpp"

#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/core/object.hpp>

#include "servers/physics_3d/physics_world_3d_state.hpp"
#include "servers/physics_3d/touch_list_3d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace godot::internal {

namespace {

// A moving character body samples its motion at least this often, so that
// it cannot pass through anything thicker.
constexpr real_t MOTION_SAMPLE = 0.05f;
constexpr int MAX_MOTION_SAMPLES = 1000;

} // namespace

std::atomic<uint64_t> PhysicsWorld3D::shape_edits_{ 0 };

PhysicsWorld3D::PhysicsWorld3D() :
		reports_(std::make_unique<Reports>()),
		placements_(std::make_unique<Placements>()),
		rests_(std::make_unique<Rests>()),
		index_(std::make_unique<Index>()) {
	index_->edits = shape_edits_.load(std::memory_order_relaxed);
}

PhysicsWorld3D::~PhysicsWorld3D() = default;

namespace {

// The collision object of an id taken from one, while it lives: instance ids
// are never reused, so no cast is needed to tell.
CollisionObject3D *collision_object(uint64_t p_id) {
	return static_cast<CollisionObject3D *>(ObjectDB::get_instance(p_id));
}

} // namespace

// The areas and rigid bodies of the world, which keep what they touch, in
// the world's order, by instance id: handlers of the news may free objects
// or take them out of the world meanwhile. Other objects keep nothing to
// tell of.
std::vector<uint64_t> PhysicsWorld3D::monitor_ids() const {
	std::vector<uint64_t> ids;
	for (const CollisionObject3D *object : objects_) {
		const Index::Slot &entry = index_->slots[object->world_slot_];
		if (entry.rigid != nullptr || entry.area != nullptr) {
			ids.push_back(object->get_instance_id());
		}
	}
	return ids;
}

void PhysicsWorld3D::add(CollisionObject3D *p_object) {
	const std::vector<uint64_t> others = monitor_ids();
	objects_.push_back(p_object);
	uint32_t slot = static_cast<uint32_t>(index_->slots.size());
	if (!index_->free.empty()) {
		slot = index_->free.back();
		index_->free.pop_back();
	} else {
		index_->slots.emplace_back();
	}
	index_->slots[slot] = { p_object, index_->next_order++, Object::cast_to<PhysicsBody3D>(p_object) != nullptr,
		Object::cast_to<RigidBody3D>(p_object), Object::cast_to<Area3D>(p_object), nullptr, false };
	index_->make_stale(slot);
	p_object->world_slot_ = slot;
	const uint64_t id = p_object->get_instance_id();
	for (uint64_t other_id : others) {
		CollisionObject3D *other = collision_object(other_id);
		if (other != nullptr && other->world_ == this && ObjectDB::get_instance(id) == p_object && p_object->world_ == this) {
			other->_standin_object_entered(p_object);
		}
	}
}

void PhysicsWorld3D::remove(CollisionObject3D *p_object) {
	forget(p_object);
	for (uint64_t other_id : monitor_ids()) {
		CollisionObject3D *other = collision_object(other_id);
		if (other != nullptr && other->world_ == this) {
			other->_standin_object_exited(p_object);
		}
	}
}

void PhysicsWorld3D::forget(CollisionObject3D *p_object) {
	objects_.erase(std::remove(objects_.begin(), objects_.end(), p_object), objects_.end());
	placements_->entries.erase(p_object);
	rests_->entries.erase(p_object->get_instance_id());
	const uint32_t slot = p_object->world_slot_;
	if (slot < index_->slots.size() && index_->slots[slot].object == p_object) {
		index_->grid.remove(slot);
		if (index_->slots[slot].stale) {
			std::vector<uint32_t> &stale = index_->stale;
			stale.erase(std::find(stale.begin(), stale.end(), slot));
		}
		index_->slots[slot] = Index::Slot();
		index_->free.push_back(slot);
	}
}

void PhysicsWorld3D::moved(CollisionObject3D *p_object) {
	const uint32_t slot = p_object->world_slot_;
	if (slot < index_->slots.size() && index_->slots[slot].object == p_object) {
		index_->make_stale(slot);
	}
}

void PhysicsWorld3D::refresh_index() {
	Index &index = *index_;
	const uint64_t edits = shape_edits_.load(std::memory_order_relaxed);
	if (edits != index.edits) {
		// Any object's shapes may have changed.
		index.edits = edits;
		for (uint32_t slot = 0; slot < index.slots.size(); ++slot) {
			if (index.slots[slot].object != nullptr) {
				index.make_stale(slot);
			}
		}
	}
	for (uint32_t slot : index.stale) {
		Index::Slot &entry = index.slots[slot];
		entry.stale = false;
		// Reading the placement reads the world transform: the object tells
		// of its next move.
		const Placed &placed = placements_->get(entry.object);
		entry.placed = &placed;
		if (placed.shapes.empty()) {
			index.grid.remove(slot);
		} else {
			index.grid.place(slot, placed.center, placed.bound);
		}
	}
	index.stale.clear();
}

void PhysicsWorld3D::move_and_slide(CharacterBody3D *p_body, const Vector3 &p_motion, Vector3 &r_velocity,
		std::vector<Ref<KinematicCollision3D>> &r_collisions) {
	Transform3D transform = p_body->get_global_transform();
	const Placed mover = placements_->get(p_body);
	if (mover.shapes.empty()) {
		transform.origin += p_motion;
		p_body->set_global_transform(transform);
		return;
	}
	const real_t margin = std::max(p_body->get_safe_margin(), 0.0001f);
	// A motion stops before it brings the body closer to anything than a
	// quarter of the margin, or a twentieth of the margin closer than it
	// already was; an overlap is left half the margin apart.
	const real_t stop_gap = margin * 0.25f;
	const real_t approach = margin * 0.05f;
	const real_t rest_gap = margin * 0.5f;

	const real_t reach = p_motion.length() + margin * 4;
	// What may lie within reach, in the world's order. The placements stay
	// where they are while this body moves.
	refresh_index();
	std::vector<uint32_t> near;
	index_->grid.query(mover.center, mover.bound, reach, near);
	std::vector<std::pair<uint64_t, const Placed *>> found;
	for (uint32_t slot : near) {
		const Index::Slot &entry = index_->slots[slot];
		CollisionObject3D *object = entry.object;
		if (object == p_body || !entry.physics_body || !looks_for(p_body, object)) {
			continue;
		}
		if (may_touch(*entry.placed, mover, reach)) {
			found.emplace_back(entry.order, entry.placed);
		}
	}
	std::sort(found.begin(), found.end(), [](const auto &p_l, const auto &p_r) { return p_l.first < p_r.first; });
	std::vector<const Placed *> candidates;
	candidates.reserve(found.size());
	for (const auto &entry : found) {
		candidates.push_back(entry.second);
	}

	const auto touching_now = [&](const Vector3 &p_offset) {
		std::vector<std::pair<real_t, KinematicCollision3D::Contact>> touching;
		for (const Placed *candidate : candidates) {
			const ShapeContact3D contact = nearest(mover, p_offset, *candidate);
			if (contact.distance <= margin) {
				KinematicCollision3D::Contact reported;
				reported.collider_id = candidate->object->get_instance_id();
				reported.position = contact.point;
				reported.normal = contact.normal;
				reported.depth = std::max<real_t>(0, -contact.distance);
				touching.emplace_back(contact.distance, reported);
			}
		}
		std::stable_sort(touching.begin(), touching.end(), [](const auto &p_l, const auto &p_r) { return p_l.first < p_r.first; });
		return touching;
	};
	// The part of a vector that runs along what the body touches.
	const auto along = [](Vector3 p_vector, const std::vector<std::pair<real_t, KinematicCollision3D::Contact>> &p_touching) {
		for (int pass = 0; pass < 2; ++pass) {
			for (const auto &entry : p_touching) {
				if (p_vector.dot(entry.second.normal) < 0) {
					p_vector = p_vector.slide(entry.second.normal);
				}
			}
		}
		return p_vector;
	};

	Vector3 offset;
	Vector3 motion = p_motion;
	for (int32_t slide = 0; slide < p_body->get_max_slides(); ++slide) {
		// Out of whatever the body overlaps.
		for (int pass = 0; pass < RECOVERY_PASSES; ++pass) {
			const ShapeContact3D contact = nearest_of(mover, offset, candidates);
			if (!(contact.distance < 0)) {
				break;
			}
			offset += contact.normal * (rest_gap - contact.distance);
		}
		// No motion into what it already touches.
		motion = along(motion, touching_now(offset));

		// Along the motion until something is in the way.
		Vector3 travel = motion;
		Vector3 remainder;
		bool hit = false;
		if (!motion.is_zero_approx() && !candidates.empty()) {
			const real_t start_gap = nearest_of(mover, offset, candidates).distance;
			const real_t threshold = std::min(stop_gap, start_gap - approach);
			const auto blocked = [&](real_t p_t) { return nearest_of(mover, offset + motion * p_t, candidates).distance < threshold; };
			// A motion too long for the float (or not finite) takes the most
			// samples; the count is bounded before it becomes an integer.
			const real_t wanted = std::ceil(motion.length() / MOTION_SAMPLE);
			const int samples = wanted < static_cast<real_t>(MAX_MOTION_SAMPLES) ? std::max(1, static_cast<int>(wanted))
																				   : MAX_MOTION_SAMPLES;
			real_t previous = 0;
			for (int k = 1; k <= samples; ++k) {
				const real_t t = static_cast<real_t>(k) / static_cast<real_t>(samples);
				if (blocked(t)) {
					real_t low = previous;
					real_t high = t;
					for (int i = 0; i < 24; ++i) {
						const real_t middle = (low + high) * 0.5f;
						(blocked(middle) ? high : low) = middle;
					}
					travel = motion * low;
					remainder = motion - travel;
					hit = true;
					break;
				}
				previous = t;
			}
		}
		offset += travel;

		// Everything within the margin, nearest first.
		const auto touching = touching_now(offset);
		if (touching.empty()) {
			break;
		}
		Ref<KinematicCollision3D> collision;
		collision.instantiate();
		collision->travel_ = travel;
		collision->remainder_ = remainder;
		for (const auto &entry : touching) {
			collision->contacts_.push_back(entry.second);
		}
		r_collisions.push_back(collision);

		// What is left of the motion and the velocity runs along what it touches.
		r_velocity = along(r_velocity, touching);
		motion = along(remainder, touching);
		if (!hit || motion.is_zero_approx()) {
			break;
		}
	}
	transform.origin += offset;
	p_body->set_global_transform(transform);
}

// GodotPhysicsServer3D::sync and flush_queries (servers/physics_3d): the
// bodies' state first, with their contacts, then the areas' monitor
// callbacks. Handlers may free objects or take them out of the world
// meanwhile.
void PhysicsWorld3D::flush_queries() {
	Reports reports;
	std::swap(reports, *reports_);
	const auto in_world = [this](uint64_t p_id) {
		CollisionObject3D *object = collision_object(p_id);
		return object != nullptr && object->world_ == this ? object : nullptr;
	};
	std::vector<uint64_t> touching;
	const auto deliver = [&](const Reports::Report &p_report, TouchList3D *(*p_list)(CollisionObject3D *), bool *(*p_lock)(CollisionObject3D *)) {
		CollisionObject3D *monitor = in_world(p_report.id);
		TouchList3D *list = monitor != nullptr ? p_list(monitor) : nullptr;
		if (list == nullptr) {
			return;
		}
		touching.clear();
		for (uint64_t id : p_report.touching) {
			if (in_world(id) != nullptr) {
				touching.push_back(id);
			}
		}
		const TouchList3D::Changes changes = list->update(touching);
		if (changes.entered.empty() && changes.exited.empty()) {
			return;
		}
		// The monitor is locked while its handlers run.
		const uint64_t monitor_id = monitor->get_instance_id();
		*p_lock(monitor) = true;
		emit_touch_changes(monitor, changes);
		if (ObjectDB::get_instance(monitor_id) == monitor) {
			*p_lock(monitor) = false;
		}
	};
	flushing_queries_ = true;
	for (const Reports::Report &report : reports.contacts) {
		deliver(
				report,
				[](CollisionObject3D *p_object) {
					RigidBody3D *rigid = static_cast<RigidBody3D *>(p_object);
					return rigid->contact_monitor_ ? rigid->contacts_.get() : nullptr;
				},
				[](CollisionObject3D *p_object) { return &static_cast<RigidBody3D *>(p_object)->contacts_locked_; });
	}
	for (const Reports::Report &report : reports.areas) {
		deliver(
				report,
				[](CollisionObject3D *p_object) {
					Area3D *area = static_cast<Area3D *>(p_object);
					return area->monitoring_ ? area->bodies_.get() : nullptr;
				},
				[](CollisionObject3D *p_object) { return &static_cast<Area3D *>(p_object)->locked_; });
	}
	flushing_queries_ = false;
}

} // namespace godot::internal
