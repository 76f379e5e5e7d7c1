#pragma once

#include "servers/physics_3d/broad_phase_3d.hpp"
#include "servers/physics_3d/physics_world_3d.hpp"
#include "servers/physics_3d/placed_shapes_3d.hpp"

#include <godot_cpp/classes/collision_object3d.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace godot {
class Area3D;
class RigidBody3D;
}

namespace godot::internal {

// What the physics world keeps between its calls, for the files that make it up.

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

// The objects of the world in slots, each with its place in the world's
// order and what it is, and the grid of their places. The grid holds each
// object where it stood when last looked at; an object that may have moved
// since, or whose shapes may have changed, is stale until the next refresh.
struct PhysicsWorld3D::Index {
	struct Slot {
		CollisionObject3D *object = nullptr;
		// Ascending in the order the objects entered the world.
		uint64_t order = 0;
		// What it is, looked up once as it enters.
		bool physics_body = false;
		RigidBody3D *rigid = nullptr;
		Area3D *area = nullptr;
		// Its placement as the last refresh found it, in the placements'
		// keeping: current while the object is not stale.
		const Placed *placed = nullptr;
		bool stale = false;
	};
	std::vector<Slot> slots;
	std::vector<uint32_t> free;
	std::vector<uint32_t> stale;
	uint64_t next_order = 0;
	uint64_t edits = 0;
	BroadPhase3D grid;

	void make_stale(uint32_t p_slot) {
		if (!slots[p_slot].stale) {
			slots[p_slot].stale = true;
			stale.push_back(p_slot);
		}
	}
};

} // namespace godot::internal
