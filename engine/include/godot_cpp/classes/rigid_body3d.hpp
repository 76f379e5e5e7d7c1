#pragma once

#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <memory>

namespace godot {

namespace internal {
class TouchList3D;
}

// A body moved by the physics step: it falls under gravity and comes to
// rest on the static and character bodies that its mask looks for (no
// bounce, no rotation). Slower than the sleep threshold for long enough it
// goes to sleep and costs the step next to nothing; it wakes when it is
// moved or changed from code, given a velocity, touched by something that
// comes near, or left without what held it. With contact monitoring on it
// reports, up to
// max_contacts_reported at a time, the bodies it starts and stops touching
// as "body_entered" and "body_exited". A position set from code is taken
// as it is and the velocity kept.
class RigidBody3D : public PhysicsBody3D {
	GDCLASS(RigidBody3D, PhysicsBody3D)

public:
	enum FreezeMode {
		FREEZE_MODE_STATIC = 0,
		FREEZE_MODE_KINEMATIC = 1,
	};

private:
	friend class internal::PhysicsWorld3D;

	real_t mass_ = 1;
	real_t gravity_scale_ = 1;
	Vector3 linear_velocity_;
	bool contact_monitor_ = false;
	bool contacts_locked_ = false; // while its contact handlers run
	int32_t max_contacts_reported_ = 0;
	bool freeze_ = false;
	FreezeMode freeze_mode_ = FREEZE_MODE_STATIC;
	bool can_sleep_ = true;
	bool sleeping_ = false;
	real_t still_time_ = 0; // seconds below the sleep threshold
	std::unique_ptr<internal::TouchList3D> contacts_;

protected:
	static void _bind_methods();
	void _notification(int p_what);
	void _standin_object_exited(CollisionObject3D *p_object) override;
	void _standin_object_entered(CollisionObject3D *p_object) override;

public:
	RigidBody3D();
	~RigidBody3D() override;

	void set_mass(real_t p_mass);
	real_t get_mass() const { return mass_; }
	void set_gravity_scale(real_t p_gravity_scale) { gravity_scale_ = p_gravity_scale; }
	real_t get_gravity_scale() const { return gravity_scale_; }
	// Wakes the body.
	void set_linear_velocity(const Vector3 &p_linear_velocity);
	Vector3 get_linear_velocity() const { return linear_velocity_; }
	// Turning monitoring off forgets the contacts without a signal; not
	// while the body's own contact handlers run (the engine refuses it).
	void set_contact_monitor(bool p_enabled);
	bool is_contact_monitor_enabled() const { return contact_monitor_; }
	void set_max_contacts_reported(int32_t p_amount) { max_contacts_reported_ = p_amount; }
	int32_t get_max_contacts_reported() const { return max_contacts_reported_; }
	int32_t get_contact_count() const;
	// A frozen body does not move; others still collide with it.
	void set_freeze_enabled(bool p_freeze_mode);
	bool is_freeze_enabled() const { return freeze_; }
	void set_freeze_mode(FreezeMode p_freeze_mode) { freeze_mode_ = p_freeze_mode; }
	FreezeMode get_freeze_mode() const { return freeze_mode_; }
	// Put to sleep, the body loses its velocity.
	void set_sleeping(bool p_sleeping);
	bool is_sleeping() const { return sleeping_; }
	// A body that may not sleep wakes at once.
	void set_can_sleep(bool p_active);
	bool is_able_to_sleep() const { return can_sleep_; }
};

} // namespace godot
