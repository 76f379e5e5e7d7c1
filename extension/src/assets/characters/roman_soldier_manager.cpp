#include "assets/characters/roman_soldier_manager.hpp"

#include "assets/characters/roman_soldier.hpp"

RomanSoldierManager::RomanSoldierManager() = default;

RomanSoldierManager::~RomanSoldierManager() = default;

RomanSoldier *RomanSoldierManager::create_roman_soldier(int64_t, bool) {
	return nullptr;
}

std::optional<godot::Node3D *> RomanSoldierManager::get_player_from_id(int64_t) const {
	return std::nullopt;
}

int64_t RomanSoldierManager::get_local_player_id() const {
	return 0;
}

RomanSoldier *RomanSoldierManager::get_random_player() const {
	return nullptr;
}

std::optional<godot::Node3D *> RomanSoldierManager::get_player_closest_to_point(const godot::Vector3 &) const {
	return std::nullopt;
}

bool RomanSoldierManager::remove_player(int64_t) {
	return false;
}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> RomanSoldierManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED };
}

void RomanSoldierManager::unsafe_process_network_event(IncomingMessage &&) {}
