#pragma once

#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <optional>

namespace godot {
class Node3D;
} // namespace godot

// The questions the gameplay managers and the heartbeat manager ask about the
// game without knowing each other: the lobby owner, whether the game is
// online, the soldiers and the enemies. It stands here, below the gameplay
// code, because the heartbeat manager asks it too. Main thread only.
class GameMessageBus {
public:
	virtual ~GameMessageBus() = default;

	virtual int64_t get_lobby_owner_id() const = 0;
	virtual bool is_lobby_owner() const = 0;
	virtual bool is_playing_online() const = 0;
	virtual std::optional<godot::Node3D *> get_player_with_id(int64_t p_player_id) const = 0;
	// Null when there is no local soldier.
	virtual godot::Node3D *get_local_player() const = 0;
	// Null when there is no soldier.
	virtual godot::Node3D *get_random_player() const = 0;
	virtual std::optional<godot::Node3D *> get_player_closest_to_point(const godot::Vector3 &p_point) const = 0;
	// An Enemy; callers cast.
	virtual std::optional<godot::Node3D *> get_enemy_with_id(int64_t p_enemy_id) const = 0;
	// An Enemy; callers cast.
	virtual std::optional<godot::Node3D *> get_enemy_closest_to_point(const godot::Vector3 &p_point) const = 0;
};
