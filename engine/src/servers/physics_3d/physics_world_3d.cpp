#include "servers/physics_3d/physics_world_3d.hpp"

#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/core/object.hpp>

#include "servers/physics_3d/broad_phase_3d.hpp"
#include "servers/physics_3d/shape_geometry_3d.hpp"
#include "servers/physics_3d/touch_list_3d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace godot::internal {

namespace {

// Rigid bodies within this distance of a body touch it.
constexpr real_t CONTACT_TOLERANCE = 0.001f;
// A moving character body samples its motion at least this often, so that
// it cannot pass through anything thicker.
constexpr real_t MOTION_SAMPLE = 0.05f;
constexpr int MAX_MOTION_SAMPLES = 1000;
constexpr int RECOVERY_PASSES = 4;
// A sleeping body that a step would move by less than this stays asleep.
constexpr real_t SLEEP_MOTION = 1e-4f;

// An object's enabled shapes where it stands, with a sphere about them all.
struct Placed {
	CollisionObject3D *object = nullptr;
	std::vector<ShapeInstance3D> shapes;
	Vector3 center;
	real_t bound = 0;
};

Placed place(CollisionObject3D *p_object, const Transform3D &p_transform) {
	Placed placed;
	placed.object = p_object;
	for (int32_t i = 0; i < p_object->get_child_count(); ++i) {
		const CollisionShape3D *holder = Object::cast_to<CollisionShape3D>(p_object->get_child(i));
		ShapeInstance3D shape;
		if (holder != nullptr && !holder->is_disabled() &&
				make_shape_instance(holder->get_shape(), p_transform * holder->get_transform(), shape)) {
			placed.shapes.push_back(shape);
		}
	}
	if (!placed.shapes.empty()) {
		for (const ShapeInstance3D &shape : placed.shapes) {
			placed.center += shape.center;
		}
		placed.center /= static_cast<real_t>(placed.shapes.size());
		for (const ShapeInstance3D &shape : placed.shapes) {
			placed.bound = std::max(placed.bound, (shape.center - placed.center).length() + shape.bound);
		}
	}
	return placed;
}


// The nearest pair of shapes between A (moved by the offset) and B.
ShapeContact3D nearest(const Placed &p_a, const Vector3 &p_offset, const Placed &p_b) {
	ShapeContact3D best;
	best.distance = std::numeric_limits<real_t>::infinity();
	for (ShapeInstance3D shape : p_a.shapes) {
		shape.translate(p_offset);
		for (const ShapeInstance3D &other : p_b.shapes) {
			const ShapeContact3D contact = shape_contact(shape, other);
			if (contact.distance < best.distance) {
				best = contact;
			}
		}
	}
	return best;
}

// Whether two objects are near enough to be within the slack of each other.
bool may_touch(const Placed &p_a, const Placed &p_b, real_t p_slack) {
	return !p_a.shapes.empty() && !p_b.shapes.empty() &&
			(p_a.center - p_b.center).length() - p_a.bound - p_b.bound <= p_slack;
}

// The nearest of several objects.
ShapeContact3D nearest_of(const Placed &p_a, const Vector3 &p_offset, const std::vector<const Placed *> &p_others) {
	ShapeContact3D best;
	best.distance = std::numeric_limits<real_t>::infinity();
	for (const Placed *other : p_others) {
		const ShapeContact3D contact = nearest(p_a, p_offset, *other);
		if (contact.distance < best.distance) {
			best = contact;
		}
	}
	return best;
}

bool is_moving_rigid_body(const CollisionObject3D *p_object) {
	const RigidBody3D *rigid = Object::cast_to<RigidBody3D>(p_object);
	return rigid != nullptr && !rigid->is_freeze_enabled();
}

bool looks_for(const CollisionObject3D *p_seeker, const CollisionObject3D *p_other) {
	return (p_seeker->get_collision_mask() & p_other->get_collision_layer()) != 0;
}

} // namespace

std::atomic<uint64_t> PhysicsWorld3D::shape_edits_{ 0 };

struct PhysicsWorld3D::Placements {
	struct Entry {
		uint64_t edits = 0;
		Transform3D transform;
		Placed placed;
	};
	std::unordered_map<const CollisionObject3D *, Entry> entries;

	const Placed &get(CollisionObject3D *p_object) {
		const Transform3D transform = p_object->get_global_transform();
		const uint64_t edits = shape_edits_.load(std::memory_order_relaxed);
		auto it = entries.find(p_object);
		if (it == entries.end() || it->second.edits != edits || it->second.transform != transform) {
			Entry entry{ edits, transform, place(p_object, transform) };
			it = entries.insert_or_assign(p_object, std::move(entry)).first;
		}
		return it->second.placed;
	}
};

// A monitor and the bodies it touched after a step, by instance id.
struct PhysicsWorld3D::Reports {
	struct Report {
		uint64_t id = 0;
		std::vector<uint64_t> touching;
	};
	std::vector<Report> contacts;
	std::vector<Report> areas;
};

// A sleeping body as it fell asleep: its place and collision settings, and
// the obstacles within reach then, each as it stood.
struct PhysicsWorld3D::Rests {
	struct Neighbour {
		uint64_t id = 0;
		Transform3D transform;
		uint32_t layer = 0;
		Vector3 center;
		real_t bound = 0;
		size_t shapes = 0;

		bool operator==(const Neighbour &) const = default;
	};
	struct Rest {
		Transform3D transform;
		uint32_t layer = 0;
		uint32_t mask = 0;
		std::vector<Neighbour> neighbours;
	};
	std::unordered_map<uint64_t, Rest> entries;
};

PhysicsWorld3D::PhysicsWorld3D() :
		reports_(std::make_unique<Reports>()),
		placements_(std::make_unique<Placements>()),
		rests_(std::make_unique<Rests>()) {}

PhysicsWorld3D::~PhysicsWorld3D() = default;

void PhysicsWorld3D::begin_frame() {
	placements_->entries.clear();
}

namespace {

// The objects of the world by instance id: handlers of the news may free
// objects or take them out of the world meanwhile.
std::vector<uint64_t> ids_of(const std::vector<CollisionObject3D *> &p_objects) {
	std::vector<uint64_t> ids;
	ids.reserve(p_objects.size());
	for (const CollisionObject3D *object : p_objects) {
		ids.push_back(object->get_instance_id());
	}
	return ids;
}

} // namespace

void PhysicsWorld3D::add(CollisionObject3D *p_object) {
	const std::vector<uint64_t> others = ids_of(objects_);
	objects_.push_back(p_object);
	const uint64_t id = p_object->get_instance_id();
	for (uint64_t other_id : others) {
		CollisionObject3D *other = Object::cast_to<CollisionObject3D>(ObjectDB::get_instance(other_id));
		if (other != nullptr && other->world_ == this && ObjectDB::get_instance(id) == p_object && p_object->world_ == this) {
			other->_standin_object_entered(p_object);
		}
	}
}

void PhysicsWorld3D::remove(CollisionObject3D *p_object) {
	objects_.erase(std::remove(objects_.begin(), objects_.end(), p_object), objects_.end());
	placements_->entries.erase(p_object);
	rests_->entries.erase(p_object->get_instance_id());
	for (uint64_t other_id : ids_of(objects_)) {
		CollisionObject3D *other = Object::cast_to<CollisionObject3D>(ObjectDB::get_instance(other_id));
		if (other != nullptr && other->world_ == this) {
			other->_standin_object_exited(p_object);
		}
	}
}

void PhysicsWorld3D::forget(CollisionObject3D *p_object) {
	objects_.erase(std::remove(objects_.begin(), objects_.end(), p_object), objects_.end());
	placements_->entries.erase(p_object);
	rests_->entries.erase(p_object->get_instance_id());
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
	std::vector<const Placed *> candidates;
	for (CollisionObject3D *object : objects_) {
		if (object == p_body || !looks_for(p_body, object) || Object::cast_to<PhysicsBody3D>(object) == nullptr) {
			continue;
		}
		// The placements stay where they are while this body moves.
		const Placed &placed = placements_->get(object);
		if (may_touch(placed, mover, reach)) {
			candidates.push_back(&placed);
		}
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

void PhysicsWorld3D::step(double p_delta) {
	const real_t delta = static_cast<real_t>(p_delta);

	// The rigid bodies fall and come to rest on what stands still.
	std::vector<Placed> solids;
	std::vector<RigidBody3D *> movers;
	for (CollisionObject3D *object : objects_) {
		if (is_moving_rigid_body(object)) {
			movers.push_back(static_cast<RigidBody3D *>(object));
		} else if (Object::cast_to<PhysicsBody3D>(object) != nullptr) {
			const Placed &placed = placements_->get(object);
			if (!placed.shapes.empty()) {
				solids.push_back(placed);
			}
		}
	}
	// The solids by place: a body looks only at those near it.
	BroadPhase3D grid;
	for (size_t i = 0; i < solids.size(); ++i) {
		grid.insert(static_cast<uint32_t>(i), solids[i].center, solids[i].bound);
	}
	grid.build();
	std::vector<uint32_t> near;
	std::vector<const Placed *> obstacles;
	// The solids the body looks for that may be within the slack of it
	// where it is placed, in the world's order.
	const auto obstacles_near = [&](const RigidBody3D *p_body, const Placed &p_placed, const Vector3 &p_offset, real_t p_slack) {
		obstacles.clear();
		grid.query(p_placed.center + p_offset, p_placed.bound, p_slack, near);
		for (uint32_t index : near) {
			if (looks_for(p_body, solids[index].object)) {
				obstacles.push_back(&solids[index]);
			}
		}
	};
	// One step of a body from this place and velocity; the body itself is
	// left as it is.
	const auto fall = [&](RigidBody3D *p_body, Transform3D &r_transform, Vector3 &r_velocity) {
		r_velocity = r_velocity + Vector3(0, -GRAVITY, 0) * (p_body->gravity_scale_ * delta);
		r_velocity *= std::max<real_t>(0, 1 - LINEAR_DAMP * delta);
		r_transform.origin += r_velocity * delta;
		const Placed placed = place(p_body, r_transform);
		if (placed.shapes.empty()) {
			return;
		}
		// Only what the body overlaps pushes it: each pass looks at the
		// solids its bounds overlap where the last pass left it.
		Vector3 offset;
		for (int pass = 0; pass < RECOVERY_PASSES; ++pass) {
			obstacles_near(p_body, placed, offset, 0);
			const ShapeContact3D contact = nearest_of(placed, offset, obstacles);
			if (!(contact.distance < 0)) {
				break;
			}
			offset += contact.normal * -contact.distance;
			// No bounce: the velocity into the obstacle is lost.
			if (r_velocity.dot(contact.normal) < 0) {
				r_velocity = r_velocity.slide(contact.normal);
			}
		}
		r_transform.origin += offset;
	};
	// How a body lies now, to be compared with how it fell asleep.
	const auto rest_of = [&](RigidBody3D *p_body) {
		Rests::Rest rest;
		rest.transform = p_body->get_global_transform();
		rest.layer = p_body->get_collision_layer();
		rest.mask = p_body->get_collision_mask();
		const Placed &placed = placements_->get(p_body);
		if (!placed.shapes.empty()) {
			obstacles_near(p_body, placed, Vector3(), CONTACT_TOLERANCE);
			for (const Placed *obstacle : obstacles) {
				if (may_touch(placed, *obstacle, CONTACT_TOLERANCE)) {
					rest.neighbours.push_back({ obstacle->object->get_instance_id(), obstacle->object->get_global_transform(),
							obstacle->object->get_collision_layer(), obstacle->center, obstacle->bound, obstacle->shapes.size() });
				}
			}
		}
		return rest;
	};
	const auto wake = [](RigidBody3D *p_body) {
		p_body->sleeping_ = false;
		p_body->still_time_ = 0;
	};
	const auto keeps_sleeping = [&](RigidBody3D *p_body) {
		if (!p_body->can_sleep_) {
			wake(p_body);
			return false;
		}
		Rests::Rest now = rest_of(p_body);
		const auto found = rests_->entries.find(p_body->get_instance_id());
		if (found == rests_->entries.end()) {
			// Put to sleep from code: it lies as it is now.
			rests_->entries.emplace(p_body->get_instance_id(), std::move(now));
			return true;
		}
		Rests::Rest &rest = found->second;
		if (now.transform != rest.transform || now.layer != rest.layer || now.mask != rest.mask) {
			wake(p_body);
			return false;
		}
		if (now.neighbours == rest.neighbours) {
			return true;
		}
		// Something that came or moved near it and touches it wakes it.
		const Placed &placed = placements_->get(p_body);
		for (const Rests::Neighbour &neighbour : now.neighbours) {
			if (std::find(rest.neighbours.begin(), rest.neighbours.end(), neighbour) != rest.neighbours.end()) {
				continue;
			}
			for (const Placed *obstacle : obstacles) {
				if (obstacle->object->get_instance_id() == neighbour.id &&
						nearest(placed, Vector3(), *obstacle).distance <= CONTACT_TOLERANCE) {
					wake(p_body);
					return false;
				}
			}
		}
		// Something went away or moved off: it wakes if it would fall.
		Transform3D transform = rest.transform;
		Vector3 velocity;
		fall(p_body, transform, velocity);
		if ((transform.origin - rest.transform.origin).length() > SLEEP_MOTION) {
			wake(p_body);
			return false;
		}
		rest = std::move(now);
		return true;
	};

	for (RigidBody3D *body : movers) {
		if (body->sleeping_ && keeps_sleeping(body)) {
			continue;
		}
		rests_->entries.erase(body->get_instance_id());
		Vector3 velocity = body->linear_velocity_;
		Transform3D transform = body->get_global_transform();
		fall(body, transform, velocity);
		body->set_global_transform(transform);
		// RigidBody3D's sleep test (servers/physics_3d): slow for long enough.
		if (body->can_sleep_ && velocity.length() < SLEEP_THRESHOLD_LINEAR) {
			body->still_time_ += delta;
		} else {
			body->still_time_ = 0;
		}
		if (body->still_time_ > TIME_BEFORE_SLEEP) {
			body->sleeping_ = true;
			velocity = Vector3();
			rests_->entries.insert_or_assign(body->get_instance_id(), rest_of(body));
		}
		body->linear_velocity_ = velocity;
	}

	// Who touches whom after the step, before anyone hears of it.
	std::vector<Placed> placed;
	BroadPhase3D everything;
	for (CollisionObject3D *object : objects_) {
		placed.push_back(placements_->get(object));
		if (!placed.back().shapes.empty()) {
			everything.insert(static_cast<uint32_t>(placed.size() - 1), placed.back().center, placed.back().bound);
		}
	}
	everything.build();
	using Report = Reports::Report;
	std::vector<Report> contact_reports;
	std::vector<Report> area_reports;
	for (const Placed &monitor : placed) {
		RigidBody3D *rigid = Object::cast_to<RigidBody3D>(monitor.object);
		Area3D *area = Object::cast_to<Area3D>(monitor.object);
		if (rigid != nullptr && rigid->is_contact_monitor_enabled()) {
			std::vector<std::pair<real_t, uint64_t>> touching;
			everything.query(monitor.center, monitor.bound, CONTACT_TOLERANCE, near);
			for (uint32_t index : near) {
				const Placed &other = placed[index];
				// The bounds first: they rule out most pairs without a look at
				// their types.
				if (other.object == rigid || !may_touch(monitor, other, CONTACT_TOLERANCE)) {
					continue;
				}
				const bool interacts = looks_for(rigid, other.object) ||
						(is_moving_rigid_body(other.object) && looks_for(other.object, rigid));
				if (Object::cast_to<PhysicsBody3D>(other.object) == nullptr || !interacts) {
					continue;
				}
				const real_t distance = nearest(monitor, Vector3(), other).distance;
				if (distance <= CONTACT_TOLERANCE) {
					touching.emplace_back(distance, other.object->get_instance_id());
				}
			}
			// The deepest contacts are the ones kept.
			std::stable_sort(touching.begin(), touching.end(), [](const auto &p_l, const auto &p_r) { return p_l.first < p_r.first; });
			const size_t kept = static_cast<size_t>(std::max(rigid->get_max_contacts_reported(), 0));
			Report report{ rigid->get_instance_id(), {} };
			for (size_t i = 0; i < touching.size() && i < kept; ++i) {
				report.touching.push_back(touching[i].second);
			}
			contact_reports.push_back(std::move(report));
		} else if (area != nullptr && area->is_monitoring()) {
			Report report{ area->get_instance_id(), {} };
			everything.query(monitor.center, monitor.bound, 0, near);
			for (uint32_t index : near) {
				const Placed &other = placed[index];
				if (may_touch(monitor, other, 0) && looks_for(area, other.object) &&
						Object::cast_to<PhysicsBody3D>(other.object) != nullptr &&
						nearest(monitor, Vector3(), other).distance <= 0) {
					report.touching.push_back(other.object->get_instance_id());
				}
			}
			area_reports.push_back(std::move(report));
		}
	}

	reports_->contacts = std::move(contact_reports);
	reports_->areas = std::move(area_reports);
}

// GodotPhysicsServer3D::sync and flush_queries (servers/physics_3d): the
// bodies' state first, with their contacts, then the areas' monitor
// callbacks. Handlers may free objects or take them out of the world
// meanwhile.
void PhysicsWorld3D::flush_queries() {
	Reports reports;
	std::swap(reports, *reports_);
	const auto in_world = [this](uint64_t p_id) {
		CollisionObject3D *object = Object::cast_to<CollisionObject3D>(ObjectDB::get_instance(p_id));
		return object != nullptr && object->world_ == this ? object : nullptr;
	};
	const auto deliver = [&](const Reports::Report &p_report, TouchList3D *(*p_list)(CollisionObject3D *), bool *(*p_lock)(CollisionObject3D *)) {
		CollisionObject3D *monitor = in_world(p_report.id);
		TouchList3D *list = monitor != nullptr ? p_list(monitor) : nullptr;
		if (list == nullptr) {
			return;
		}
		std::vector<uint64_t> touching;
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
