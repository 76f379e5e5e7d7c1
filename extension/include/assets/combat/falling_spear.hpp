#pragma once

#include <godot_cpp/classes/rigid_body3d.hpp>

#include <cstdint>

namespace godot {
class Node;
class Timer;
} // namespace godot

class Enemy;

// A spear that falls from the sky onto an enemy: while falling it stays above
// its target's hit point, it kills the first living enemy it touches, and once
// it lies on the island its destroy timer frees it. Main thread only.
class FallingSpear : public godot::RigidBody3D {
	GDCLASS(FallingSpear, godot::RigidBody3D)

	int64_t spear_id_ = 0;
	bool falling_ = true;
	bool has_killed_ = false;
	godot::Timer *destroy_timer_ = nullptr;
	// The enemy followed while falling, by its engine instance id (0 for
	// none), so that a freed enemy reads as no target. Cleared by the spears
	// manager when the enemy announces its death.
	uint64_t target_enemy_instance_ = 0;

	// The target while it exists; null otherwise.
	Enemy *target_enemy() const;

protected:
	static void _bind_methods();

public:
	static constexpr const char *ISLAND_NAME = "Island";
	// Layer 6 only and mask layer 1 only, once the spear has killed.
	static constexpr uint32_t SPENT_COLLISION_LAYER = 32;
	static constexpr uint32_t SPENT_COLLISION_MASK = 1;
	// The enemy's mask layer that a kill switches off.
	static constexpr int32_t ENEMY_MASK_LAYER_OFF_ON_KILL = 5;

	FallingSpear() = default;
	~FallingSpear() override = default;

	// Takes the next id of the process-wide counter (1, 2, ...; never reset).
	void auto_assign_id();
	// Sets the id and names the node after it.
	void set_spear_id(int64_t p_id);
	int64_t get_spear_id() const;

	void set_target_enemy(Enemy *p_enemy);
	bool has_target_enemy() const;
	// The target's id; 0 without a target.
	int64_t get_target_enemy_id() const;
	void reset_target_enemy();

	bool is_falling() const;
	bool is_hit_ground() const;

	void destroy_timer_timeout();
	// The handler of the spear's own "body_entered".
	void on_collision(godot::Node *p_body);

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
