#pragma once

#include "multiplayer/game_events.hpp"
#include "multiplayer/network_syncable_node.hpp"

#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/node_path.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <memory>

namespace godot {
class AnimationPlayer;
class Timer;
} // namespace godot

class GameSessionData;
class GameSyncCoordinator;
class GlobalSignalCarrier;

// One monster. It chases its target soldier; on the lobby owner's peer it
// moves by itself, on the other peers it is pulled toward the position the
// owner last reported (and jumps there when far off). A death plays "Death",
// may tell the peers and show a damage number; when the death timer runs out
// the enemy announces "signal_enemy_died" (id, position) on the signal carrier
// and frees itself. It registers with the sync coordinator only for the
// gateway through which it broadcasts its death. Main thread only.
class Enemy : public godot::CharacterBody3D, private NetworkSyncableNode {
	GDCLASS(Enemy, godot::CharacterBody3D)

public:
	enum EnemyType : uint32_t {
		BALLOCTOPUS = 0,
		SHADOW_BAT = 1,
		TROLL = 2,
	};

	static constexpr const char *DAMAGE_INDICATOR_SCENE = "res://nodes/damage_indicator/damage_indicator.tscn";
	// Beyond this distance from the reported position a remote-controlled
	// enemy jumps there.
	static constexpr float REMOTE_JUMP_DISTANCE = 30.0f;
	// A dead enemy's collision layer and mask values.
	static constexpr uint32_t DEAD_COLLISION_LAYER = 32;
	static constexpr uint32_t DEAD_COLLISION_MASK = 1;

private:
	int64_t id_ = 0;
	uint32_t enemy_type_ = BALLOCTOPUS;
	godot::Vector3 death_velocity_;
	godot::Vector3 death_position_;
	godot::NodePath animation_player_path_;
	godot::AnimationPlayer *animation_player_ = nullptr;
	godot::Node3D *critical_hit_area_ = nullptr;
	godot::Timer *death_timer_ = nullptr;
	godot::Ref<godot::PackedScene> damage_indicator_scene_;
	bool alive_ = true;
	const godot::Node3D *target_player_ = nullptr;
	bool remote_controlled_ = false;
	godot::Vector3 remote_position_;
	GameSessionData *game_state_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	GlobalSignalCarrier *signal_carrier_ = nullptr;

	// Turns the enemy's +Z axis toward the target on the horizontal plane and
	// returns the unit direction to it (zero when they coincide).
	godot::Vector3 turn_toward_target();
	// Plays the animation when the player has it; a missing one is skipped.
	void play_animation_if_present(const char *p_name);

protected:
	static void _bind_methods();

public:
	Enemy() = default;
	explicit Enemy(uint32_t p_type);
	~Enemy() override;

	// Stores the id and names the node after it in decimal.
	void set_enemy_id(int64_t p_id);
	// Takes the next value of a process-wide counter (from 1, never reset) as
	// the id and the name.
	Enemy *assign_random_name();
	int64_t get_id() const { return id_; }

	void set_enemy_type(uint32_t p_type) { enemy_type_ = p_type; }
	uint32_t get_enemy_type() const { return enemy_type_; }
	void set_death_velocity(const godot::Vector3 &p_velocity) { death_velocity_ = p_velocity; }
	godot::Vector3 get_death_velocity() const { return death_velocity_; }
	void set_animation_player_path(const godot::NodePath &p_path) { animation_player_path_ = p_path; }
	godot::NodePath get_animation_player_path() const { return animation_player_path_; }

	void set_target_player(const godot::Node3D *p_target) { target_player_ = p_target; }
	void reset_target_player() { target_player_ = nullptr; }
	// The target's "player_id" metadata; 0 without a target or metadata.
	int64_t get_target_player_id() const;
	// An enemy without a target counts as targeting id 0.
	bool is_targeting_player(int64_t p_id) const { return get_target_player_id() == p_id; }

	void set_remote_position(const godot::Vector3 &p_position) { remote_position_ = p_position; }

	bool is_alive() const { return alive_; }
	bool is_dead() const { return !alive_; }
	bool is_local_authority() const { return !remote_controlled_; }
	// The global position of "CriticalHitArea", or the enemy's own.
	godot::Vector3 get_critical_hit_area() const;
	// The global position at the moment of death.
	godot::Vector3 get_death_position() const { return death_position_; }

	// The first call kills the enemy and returns true; later calls return
	// false and do nothing. With p_broadcast the death goes to the peers and
	// a damage number shows.
	bool die(bool p_broadcast);
	void disable_collisions();
	// Faces the soldier and plays "Attack".
	void attack_target(const godot::Node3D *p_soldier);
	// A floating damage number over the enemy; decoration only.
	void display_damage_indicators();
	std::unique_ptr<game_events::EnemyDied> create_enemy_died_event() const;

	// The death timer's end: hides, announces and frees the enemy.
	void on_death_timer_tick();

	bool is_serialisation_enabled_for_this_instance() const override { return false; }

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
