#pragma once

#include <godot_cpp/classes/collision_object3d.hpp>

#include <memory>

namespace godot {

namespace internal {
class TouchList3D;
}

// A region of 3D space that reports the bodies whose layers its mask looks
// for: "body_entered" when one starts to overlap it in a physics step,
// "body_exited" when one stops overlapping it, leaves the tree, or stops
// matching; and "body_exited" for every body inside when the area itself
// leaves the tree or stops monitoring.
class Area3D : public CollisionObject3D {
	GDCLASS(Area3D, CollisionObject3D)

	friend class internal::PhysicsWorld3D;

	bool monitoring_ = true;
	bool monitorable_ = true;
	bool locked_ = false; // while its "body_entered" and "body_exited" handlers run
	std::unique_ptr<internal::TouchList3D> bodies_;

	void clear_monitoring();

protected:
	static void _bind_methods();
	void _notification(int p_what);
	void _standin_object_exited(CollisionObject3D *p_object) override;
	void _standin_object_entered(CollisionObject3D *p_object) override;

public:
	Area3D();
	~Area3D() override;

	void set_monitoring(bool p_enable);
	bool is_monitoring() const { return monitoring_; }
	// Neither changes while the area's own overlap handlers run, nor the
	// monitorable flag while the physics queries are flushed: the engine
	// refuses both with an error (set_deferred changes them afterwards).
	void set_monitorable(bool p_enable);
	bool is_monitorable() const { return monitorable_; }
	bool has_overlapping_bodies() const;
	bool overlaps_body(Node *p_body) const;
};

} // namespace godot
