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
	void set_monitorable(bool p_enable) { monitorable_ = p_enable; }
	bool is_monitorable() const { return monitorable_; }
	bool has_overlapping_bodies() const;
	bool overlaps_body(Node *p_body) const;
};

} // namespace godot
