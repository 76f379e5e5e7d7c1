#pragma once

#include "assets/enemies/enemy.hpp"
#include "network_event_monitors/game_message_bus.hpp"
#include "multiplayer/network_message_gateway.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace godot {
class Window;
}

namespace qv_test {

// Answers the bus's queries from one local soldier and the enemies under one
// container, as the soldier and enemy managers do; the other queries are not
// asked by the combat classes.
class CombatBus : public GameMessageBus {
public:
	godot::Node3D *local_player = nullptr;
	godot::Node *enemy_container = nullptr;
	bool online = true;

	int64_t get_lobby_owner_id() const override { return 0; }
	bool is_lobby_owner() const override { return true; }
	bool is_playing_online() const override { return online; }
	std::optional<godot::Node3D *> get_player_with_id(int64_t) const override { return std::nullopt; }
	godot::Node3D *get_local_player() const override { return local_player; }
	godot::Node3D *get_random_player() const override { return local_player; }
	std::optional<godot::Node3D *> get_player_closest_to_point(const godot::Vector3 &) const override {
		return std::nullopt;
	}
	std::optional<godot::Node3D *> get_enemy_with_id(int64_t p_enemy_id) const override;
	std::optional<godot::Node3D *> get_enemy_closest_to_point(const godot::Vector3 &p_point) const override;
};

// Keeps every event a node hands it, in order.
class RecordingGateway : public NetworkMessageGateway {
public:
	std::vector<std::unique_ptr<game_events::GameEvent>> sent;

	void receive_nat_message(IncomingMessage &&) override {}
	void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) override { sent.push_back(std::move(p_event)); }
};

// The game world the combat classes act in: the project's folder as res://,
// the network autoloads (this peer owns the lobby), a static "Island" whose
// top is at height 0, an enemy container and a soldier.
struct CombatWorld {
	godot::Node3D *world = nullptr;
	godot::Node *enemy_container = nullptr;
	godot::Node3D *soldier = nullptr;
	CombatBus bus;

	static constexpr int64_t LOCAL_PLAYER_ID = 7;
	static constexpr int64_t REMOTE_PLAYER_ID = 9;

	// The library's classes these tests use; once per test program.
	static void register_classes();
	// Builds the world under the root.
	void build(godot::Window *p_root);
	// A troll from the project's scene with the id, at the position.
	// A troll unless another enemy scene is given.
	Enemy *add_enemy(int64_t p_id, const godot::Vector3 &p_position, const char *p_scene = nullptr);
};

// The raw bytes of an event as it would travel, and a verified message of
// them from the player.
std::vector<uint8_t> serialise(game_events::GameEvent &p_event);
IncomingMessage received(int64_t p_player_id, const std::vector<uint8_t> &p_bytes);

} // namespace qv_test
