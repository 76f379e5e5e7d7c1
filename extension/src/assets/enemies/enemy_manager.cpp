#include "assets/enemies/enemy_manager.hpp"

#include <godot_cpp/core/class_db.hpp>

void EnemyManager::_bind_methods() {
}

EnemyManager::EnemyManager() = default;

void EnemyManager::_process(double) {
}

void EnemyManager::_physics_process(double) {
}

void EnemyManager::_enter_tree() {
}

void EnemyManager::_exit_tree() {
}

void EnemyManager::_ready() {
}

void EnemyManager::on_enemy_spawn_timer_tick() {
}

void EnemyManager::on_enemy_died(int64_t) {
}

std::optional<Enemy *> EnemyManager::find_enemy(int64_t) const {
	return std::nullopt;
}

std::optional<Enemy *> EnemyManager::get_enemy_closest_to_point(const godot::Vector3 &) const {
	return std::nullopt;
}

void EnemyManager::player_disconnected(int64_t) {
}

bool EnemyManager::is_lobby_owner() const {
	return false;
}

Enemy *EnemyManager::create_enemy(uint32_t) const {
	return nullptr;
}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> EnemyManager::get_observed_events() const {
	return {};
}

void EnemyManager::unsafe_process_network_event(IncomingMessage &&) {
}

void EnemyManager::process_network_events(double) {
}

std::unique_ptr<game_events::GameEvent> EnemyManager::serialise_state() const {
	return nullptr;
}

bool EnemyManager::is_serialisation_enabled_for_this_instance() const {
	return false;
}
