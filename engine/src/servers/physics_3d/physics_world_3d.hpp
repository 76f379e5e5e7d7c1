#pragma once

#include <godot_cpp/variant/vector3.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace godot {

class CharacterBody3D;
class CollisionObject3D;
class KinematicCollision3D;
template <typename T>
class Ref;

namespace internal {

// The 3D physics space of one scene tree: every collision object inside the
// tree, in the order it entered. Character bodies move through it when they
// call move_and_slide; the physics step, after the physics frame's node
// callbacks, moves the rigid bodies and finds the contacts and overlaps,
// which reach the game at the query flush of the next tick, as the engine's
// physics server delivers them.
class PhysicsWorld3D {
	struct Placements;
	struct Reports;
	struct Rests;
	struct Index;

	std::vector<CollisionObject3D *> objects_;
	// What the last step found, until the next flush delivers it.
	std::unique_ptr<Reports> reports_;
	bool flushing_queries_ = false;
	// Where each object's shapes lie, kept while its world transform and the
	// shape settings stay the same: every change to a shape, its holder or
	// the holder's place in its object counts as a shape edit.
	std::unique_ptr<Placements> placements_;
	// Where each sleeping rigid body lies and what lies about it, by
	// instance id: it wakes when that changes.
	std::unique_ptr<Rests> rests_;
	// Every object by place, kept as they move: a body's motion looks only
	// at what lies near it.
	std::unique_ptr<Index> index_;

	// Brings the index up to date: the objects moved or changed since.
	void refresh_index();
	std::vector<uint64_t> monitor_ids() const;

public:
	// The engine's defaults ("physics/3d/default_gravity" and its vector, and
	// "physics/3d/default_linear_damp").
	static constexpr real_t GRAVITY = 9.8f;
	static constexpr real_t LINEAR_DAMP = 0.1f;
	// "physics/3d/sleep_threshold_linear" and "physics/3d/time_before_sleep":
	// a rigid body slower than this for longer than that goes to sleep.
	static constexpr real_t SLEEP_THRESHOLD_LINEAR = 0.1f;
	static constexpr real_t TIME_BEFORE_SLEEP = 0.5f;

	PhysicsWorld3D();
	PhysicsWorld3D(const PhysicsWorld3D &) = delete;
	PhysicsWorld3D &operator=(const PhysicsWorld3D &) = delete;
	~PhysicsWorld3D();

	// An object enters or leaves the tree; the others hear of it.
	void add(CollisionObject3D *p_object);
	void remove(CollisionObject3D *p_object);
	// An object destroyed without leaving the tree: forgotten, no one told.
	void forget(CollisionObject3D *p_object);
	// An object's world transform may have changed.
	void moved(CollisionObject3D *p_object);

	// move_and_slide: moves the body by the motion, stopping at and sliding
	// along what its mask looks for; the collisions, one per slide, are
	// appended. The remaining velocity loses its part into what it hit.
	void move_and_slide(CharacterBody3D *p_body, const Vector3 &p_motion, Vector3 &r_velocity,
			std::vector<Ref<KinematicCollision3D>> &r_collisions);

	// One physics step of this length.
	void step(double p_delta);
	// Delivers what the last step found: contacts of rigid bodies first,
	// then the areas' overlaps.
	void flush_queries();
	bool is_flushing_queries() const { return flushing_queries_; }

	// A shape, its holder or the holder's place in its object changed.
	static void shapes_edited() { shape_edits_.fetch_add(1, std::memory_order_relaxed); }

private:
	static std::atomic<uint64_t> shape_edits_;
};

} // namespace internal
} // namespace godot
