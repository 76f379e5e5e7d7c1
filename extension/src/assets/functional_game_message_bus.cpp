/*
 * Answers questions about session, players and enemies without the askers knowing who holds the
 * answer. Each query forwards to a stored callable, and the register_source overloads fill those
 * callables and hand the bus to the managers. A query may be made only after its source has been
 * registered. The callables hold bare pointers, so the sources must outlive their use through the
 * bus, and the bus must outlive its use by the managers.
 */
#include "assets/functional_game_message_bus.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "autoload/game_session_data.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"

int64_t FunctionalGameMessageBus::get_lobby_owner_id() const {
	return get_lobby_owner_id_();
}

bool FunctionalGameMessageBus::is_lobby_owner() const {
	return is_lobby_owner_();
}

bool FunctionalGameMessageBus::is_playing_online() const {
	return is_playing_online_();
}

std::optional<godot::Node3D *> FunctionalGameMessageBus::get_player_with_id(int64_t p_player_id) const {
	return get_player_with_id_(p_player_id);
}

godot::Node3D *FunctionalGameMessageBus::get_local_player() const {
	return get_local_player_();
}

// May be null; EnemyManager then spawns around the origin.
godot::Node3D *FunctionalGameMessageBus::get_random_player() const {
	return get_random_player_();
}

std::optional<godot::Node3D *> FunctionalGameMessageBus::get_player_closest_to_point(const godot::Vector3 &p_point) const {
	return get_player_closest_to_point_(p_point);
}

std::optional<godot::Node3D *> FunctionalGameMessageBus::get_enemy_with_id(int64_t p_enemy_id) const {
	return get_enemy_with_id_(p_enemy_id);
}

std::optional<godot::Node3D *> FunctionalGameMessageBus::get_enemy_closest_to_point(const godot::Vector3 &p_point) const {
	return get_enemy_closest_to_point_(p_point);
}

// Returns the bus, as all the overloads do, so registrations can be chained. The session should be
// registered before an EnemyManager becomes ready, because its _ready already asks about ownership
// and online play.
FunctionalGameMessageBus &FunctionalGameMessageBus::register_source(const GameSessionData *p_game_state) {
	get_lobby_owner_id_ = [p_game_state]() { return p_game_state->get_lobby_owner_id(); };
	is_lobby_owner_ = [p_game_state]() { return p_game_state->is_lobby_owner(); };
	is_playing_online_ = [p_game_state]() { return p_game_state->is_playing_online(); };
	return *this;
}

FunctionalGameMessageBus &FunctionalGameMessageBus::register_source(RomanSoldierManager *p_soldier_manager) {
	get_player_with_id_ = [p_soldier_manager](int64_t p_player_id) { return p_soldier_manager->get_player_from_id(p_player_id); };
	// The explicit return type turns the manager's result into the base node pointer the query
	// promises.
	get_local_player_ = [p_soldier_manager]() -> godot::Node3D * { return p_soldier_manager->get_local_player(); };
	get_player_closest_to_point_ = [p_soldier_manager](const godot::Vector3 &p_point) {
		return p_soldier_manager->get_player_closest_to_point(p_point);
	};
	get_random_player_ = [p_soldier_manager]() -> godot::Node3D * { return p_soldier_manager->get_random_player(); };
	p_soldier_manager->set_game_message_bus(this);
	return *this;
}

FunctionalGameMessageBus &FunctionalGameMessageBus::register_source(EnemyManager *p_enemy_manager) {
	// Converts an optional Enemy pointer to an optional Node3D pointer, with empty staying empty.
	// The conversion needs the full Enemy type, hence the include of its header.
	get_enemy_with_id_ = [p_enemy_manager](int64_t p_enemy_id) -> std::optional<godot::Node3D *> {
		return p_enemy_manager->find_enemy(p_enemy_id);
	};
	get_enemy_closest_to_point_ = [p_enemy_manager](const godot::Vector3 &p_point) -> std::optional<godot::Node3D *> {
		return p_enemy_manager->get_enemy_closest_to_point(p_point);
	};
	// Handed over last, when the enemy queries can already be answered.
	p_enemy_manager->set_game_message_bus(this);
	return *this;
}

// The managers below ask the bus but answer none of its queries.

FunctionalGameMessageBus &FunctionalGameMessageBus::register_source(GoldManager *p_gold_manager) {
	p_gold_manager->set_game_message_bus(this);
	return *this;
}

FunctionalGameMessageBus &FunctionalGameMessageBus::register_source(FallingSpearsManager *p_spears_manager) {
	p_spears_manager->set_game_message_bus(this);
	return *this;
}

FunctionalGameMessageBus &FunctionalGameMessageBus::register_source(HeartbeatManager *p_heartbeat_manager) {
	p_heartbeat_manager->set_game_message_bus(this);
	return *this;
}
