#pragma once

#include "network_event_monitors/game_message_bus.hpp"

#include <cstdint>
#include <functional>
#include <optional>

class GameSessionData;
class RomanSoldierManager;
class EnemyManager;
class GoldManager;
class FallingSpearsManager;
class HeartbeatManager;

// The message bus that answers each query through a callable bound to the
// object that knows the answer. A query whose source was never registered
// raises std::bad_function_call. The bus does not own its sources; they must
// outlive every query made through it. Main thread only.
class FunctionalGameMessageBus : public GameMessageBus {
	std::function<int64_t()> get_lobby_owner_id_;
	std::function<bool()> is_lobby_owner_;
	std::function<bool()> is_playing_online_;
	std::function<std::optional<godot::Node3D *>(int64_t)> get_player_with_id_;
	std::function<godot::Node3D *()> get_local_player_;
	std::function<godot::Node3D *()> get_random_player_;
	std::function<std::optional<godot::Node3D *>(const godot::Vector3 &)> get_player_closest_to_point_;
	std::function<std::optional<godot::Node3D *>(int64_t)> get_enemy_with_id_;
	std::function<std::optional<godot::Node3D *>(const godot::Vector3 &)> get_enemy_closest_to_point_;

public:
	FunctionalGameMessageBus() = default;
	~FunctionalGameMessageBus() override = default;

	int64_t get_lobby_owner_id() const override;
	bool is_lobby_owner() const override;
	bool is_playing_online() const override;
	std::optional<godot::Node3D *> get_player_with_id(int64_t p_player_id) const override;
	godot::Node3D *get_local_player() const override;
	godot::Node3D *get_random_player() const override;
	std::optional<godot::Node3D *> get_player_closest_to_point(const godot::Vector3 &p_point) const override;
	std::optional<godot::Node3D *> get_enemy_with_id(int64_t p_enemy_id) const override;
	std::optional<godot::Node3D *> get_enemy_closest_to_point(const godot::Vector3 &p_point) const override;

	// Each binds the queries the source answers (a second source of the same
	// kind replaces the first) and, for a manager, gives it this bus.
	// Returns the bus, so that calls chain.
	FunctionalGameMessageBus &register_source(const GameSessionData *p_game_state);
	FunctionalGameMessageBus &register_source(RomanSoldierManager *p_soldier_manager);
	FunctionalGameMessageBus &register_source(EnemyManager *p_enemy_manager);
	FunctionalGameMessageBus &register_source(GoldManager *p_gold_manager);
	FunctionalGameMessageBus &register_source(FallingSpearsManager *p_spears_manager);
	FunctionalGameMessageBus &register_source(HeartbeatManager *p_heartbeat_manager);
};
