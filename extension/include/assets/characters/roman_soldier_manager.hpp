#pragma once

#include "multiplayer/incoming_message.hpp"
#include "multiplayer/network_message_observer.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <flatice_generated.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace godot {
class Node3D;
}
class GameMessageBus;
class RomanSoldier;

// Keeps the game's soldiers by player id: makes them from the soldier scene,
// finds them, forgets a player who leaves, and routes every received
// PLAYER_ACTIONED message to the soldier of the peer that sent it.
// The table is changed on the main thread and read on the sync coordinator's
// incoming thread; one lock covers each change and each look-up together with
// its hand-over, so that a removed soldier gets no further message. Every
// other operation runs on the main thread.
class RomanSoldierManager : public NetworkMessageObserver {
	godot::Ref<godot::PackedScene> soldier_scene_;
	std::unordered_map<int64_t, RomanSoldier *> soldiers_;
	mutable std::mutex soldiers_mutex_;
	RomanSoldier *local_soldier_ = nullptr;
	GameMessageBus *message_bus_ = nullptr;

public:
	static constexpr const char *SOLDIER_SCENE = "res://assets/characters/roman/roman_soldier.tscn";

	RomanSoldierManager();
	~RomanSoldierManager() override;

	RomanSoldierManager(const RomanSoldierManager &) = delete;
	RomanSoldierManager &operator=(const RomanSoldierManager &) = delete;

	// A new soldier outside the tree; the caller adds it. A second soldier for
	// an id already present is returned but not tracked.
	RomanSoldier *create_roman_soldier(int64_t p_player_id, bool p_is_local);
	std::optional<godot::Node3D *> get_player_from_id(int64_t p_player_id) const;
	// Null while there is none.
	RomanSoldier *get_local_player() const { return local_soldier_; }
	// Only once the local soldier exists.
	int64_t get_local_player_id() const;
	// Null when there is no soldier.
	RomanSoldier *get_random_player() const;
	// The first of the nearest in the table's order; empty without soldiers.
	std::optional<godot::Node3D *> get_player_closest_to_point(const godot::Vector3 &p_point) const;
	// Frees the player's soldier at the end of the frame; false for an id
	// without one.
	bool remove_player(int64_t p_player_id);
	void set_game_message_bus(GameMessageBus *p_message_bus) { message_bus_ = p_message_bus; }

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
	// The incoming thread.
	void unsafe_process_network_event(IncomingMessage &&p_message) override;
};
