#include "servers/physics_3d/physics_world_3d.hpp"

#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>

#include "servers/physics_3d/physics_world_3d_state.hpp"

#include <algorithm>

namespace godot::internal {

namespace {

// Rigid bodies within this distance of a body touch it.
constexpr real_t CONTACT_TOLERANCE = 0.001f;
// A sleeping body that a step would move by less than this stays asleep.
constexpr real_t SLEEP_MOTION = 1e-4f;

} // namespace

void PhysicsWorld3D::step(double p_delta) {
	const real_t delta = static_cast<real_t>(p_delta);

	Index &index = *index_;
	refresh_index();
	// The rigid bodies fall and come to rest on what stands still: the
	// solids, by slot, as they stand before the step. Nothing moves them
	// during it, and the index is not refreshed until the bodies have
	// fallen, so it holds the solids where they stand.
	std::vector<const Placed *> solids(index.slots.size(), nullptr);
	std::vector<RigidBody3D *> movers;
	for (CollisionObject3D *object : objects_) {
		const Index::Slot &entry = index.slots[object->world_slot_];
		if (entry.rigid != nullptr && !entry.rigid->is_freeze_enabled()) {
			movers.push_back(entry.rigid);
		} else if (entry.physics_body && !entry.placed->shapes.empty()) {
			solids[object->world_slot_] = entry.placed;
		}
	}
	std::vector<uint32_t> near;
	std::vector<std::pair<uint64_t, const Placed *>> by_order;
	std::vector<const Placed *> obstacles;
	// The solids the body looks for that may be within the slack of it
	// where it is placed, in the world's order.
	const auto obstacles_near = [&](const RigidBody3D *p_body, const Placed &p_placed, const Vector3 &p_offset, real_t p_slack) {
		by_order.clear();
		index.grid.query(p_placed.center + p_offset, p_placed.bound, p_slack, near);
		for (uint32_t slot : near) {
			const Placed *solid = solids[slot];
			if (solid != nullptr && looks_for(p_body, solid->object)) {
				by_order.emplace_back(index.slots[slot].order, solid);
			}
		}
		std::sort(by_order.begin(), by_order.end(), [](const auto &p_l, const auto &p_r) { return p_l.first < p_r.first; });
		obstacles.clear();
		for (const auto &entry : by_order) {
			obstacles.push_back(entry.second);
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
			const ShapeContact3D contact = nearest_of_within(placed, offset, obstacles, 0);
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
	refresh_index();
	// What may lie within the slack of a monitor and is of interest to it,
	// in the world's order.
	std::vector<std::pair<uint64_t, const Placed *>> others;
	const auto others_near = [&](const Placed &p_monitor, real_t p_slack, const auto &p_of_interest) {
		index.grid.query(p_monitor.center, p_monitor.bound, p_slack, near);
		others.clear();
		for (uint32_t slot : near) {
			const Index::Slot &found = index.slots[slot];
			if (found.physics_body && found.object != p_monitor.object && p_of_interest(found)) {
				others.emplace_back(found.order, found.placed);
			}
		}
		std::sort(others.begin(), others.end(), [](const auto &p_l, const auto &p_r) { return p_l.first < p_r.first; });
	};
	using Report = Reports::Report;
	std::vector<Report> contact_reports;
	std::vector<Report> area_reports;
	std::vector<std::pair<real_t, uint64_t>> touching;
	for (CollisionObject3D *object : objects_) {
		const Index::Slot &entry = index.slots[object->world_slot_];
		RigidBody3D *rigid = entry.rigid;
		Area3D *area = entry.area;
		if (rigid != nullptr && rigid->is_contact_monitor_enabled()) {
			const Placed &monitor = *entry.placed;
			touching.clear();
			// Bodies it looks for, and moving rigid bodies that look for it.
			others_near(monitor, CONTACT_TOLERANCE, [rigid](const Index::Slot &p_other) {
				return looks_for(rigid, p_other.object) ||
						(p_other.rigid != nullptr && !p_other.rigid->is_freeze_enabled() && looks_for(p_other.object, rigid));
			});
			for (const auto &[order, other] : others) {
				if (!may_touch(monitor, *other, CONTACT_TOLERANCE)) {
					continue;
				}
				const real_t distance = nearest_within(monitor, Vector3(), *other, CONTACT_TOLERANCE).distance;
				if (distance <= CONTACT_TOLERANCE) {
					touching.emplace_back(distance, other->object->get_instance_id());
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
			const Placed &monitor = *entry.placed;
			Report report{ area->get_instance_id(), {} };
			others_near(monitor, 0, [area](const Index::Slot &p_other) { return looks_for(area, p_other.object); });
			for (const auto &[order, other] : others) {
				if (may_touch(monitor, *other, 0) && nearest_within(monitor, Vector3(), *other, 0).distance <= 0) {
					report.touching.push_back(other->object->get_instance_id());
				}
			}
			area_reports.push_back(std::move(report));
		}
	}

	reports_->contacts = std::move(contact_reports);
	reports_->areas = std::move(area_reports);
}

} // namespace godot::internal
