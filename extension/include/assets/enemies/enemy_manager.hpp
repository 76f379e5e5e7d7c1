#pragma once

#include "multiplayer/incoming_message.hpp"
#include "multiplayer/network_message_observer.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "util/peer_warnings.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <flatice_generated.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

namespace godot {
class Node;
class Timer;
} // namespace godot

class Enemy;
class GameMessageBus;
class GlobalSignalCarrier;

// Owns the enemies of a game and keeps them the same on every peer. The lobby
// owner's peer spawns them and streams their list every sync tick; every
// other peer mirrors that list. Deaths travel as their own messages. Every
// enemy is a child of "EnemyContainer", named by its decimal id.
class EnemyManager : public godot::Node3D,
					 public NetworkMessageObserver,
					 private NetworkReceivableNode,
					 public NetworkSyncableNode {
	GDCLASS(EnemyManager, godot::Node3D)

	godot::Timer *enemy_spawn_timer_ = nullptr;
	godot::Node *enemy_container_ = nullptr;
	godot::Ref<godot::PackedScene> balloctopus_scene_;
	godot::Ref<godot::PackedScene> shadow_bat_scene_;
	godot::Ref<godot::PackedScene> troll_scene_;
	GameMessageBus *game_message_bus_ = nullptr;
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	bool enemy_limit_reported_ = false;
	bool mirror_limit_reported_ = false;
	PeerWarnings peer_warnings_;

	// Mirrors the lobby owner's list: makes the living enemies missing here,
	// pulls each listed one toward its reported position and kills, without
	// broadcast, every enemy the list leaves out. A list from any other
	// player, or without its locations, is dropped whole; an element whose
	// position is not finite, or whose id came earlier in the list, is
	// dropped as if it were not listed. Both with a warning.
	void apply_enemy_list(const flatice::EnemyLocations &p_list, int64_t p_sender_id);
	std::optional<Enemy *> spawn_listed_enemy(const flatice::EnemyLocation &p_element, const godot::Vector3 &p_position);

protected:
	static void _bind_methods();

public:
	// The most enemies, living or dying, the lobby owner keeps: all of them
	// travel in one list datagram of 40 bytes plus 40 per enemy, which at
	// this count (16,040 bytes) still stays below the 16,380 bytes a TURN
	// relay forwards. A spawn at the limit is skipped, and logged once.
	static constexpr int32_t MAX_ENEMIES = 400;

	EnemyManager();
	~EnemyManager() override = default;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	void on_enemy_spawn_timer_tick();
	void on_enemy_died(int64_t p_enemy_id);

	void set_game_message_bus(GameMessageBus *p_game_message_bus) { game_message_bus_ = p_game_message_bus; }
	std::optional<Enemy *> find_enemy(int64_t p_enemy_id) const;
	// Only living enemies count; the first of equally near ones wins.
	std::optional<Enemy *> get_enemy_closest_to_point(const godot::Vector3 &p_point) const;
	// Retargets the enemies that chased the player to the nearest soldier.
	void player_disconnected(int64_t p_player_id);
	bool is_lobby_owner() const;
	// The enemy of the type's scene, outside the tree.
	Enemy *create_enemy(uint32_t p_type) const;

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
	// Incoming thread: only queues the message.
	void unsafe_process_network_event(IncomingMessage &&p_message) override;
	void process_network_events(double p_delta) override;
	std::unique_ptr<game_events::GameEvent> serialise_state() const override;
	bool is_serialisation_enabled_for_this_instance() const override;
};
