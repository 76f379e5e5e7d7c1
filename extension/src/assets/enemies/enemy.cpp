#include "assets/enemies/enemy.hpp"

#include <godot_cpp/core/class_db.hpp>

void Enemy::_bind_methods() {}

Enemy::Enemy(uint32_t p_type) :
		enemy_type_(p_type) {}

Enemy::~Enemy() = default;

void Enemy::set_enemy_id(int64_t p_id) {
	id_ = p_id;
}

Enemy *Enemy::assign_random_name() {
	return this;
}

int64_t Enemy::get_target_player_id() const {
	return 0;
}

godot::Vector3 Enemy::get_critical_hit_area() const {
	return {};
}

bool Enemy::die(bool /*p_broadcast*/) {
	return false;
}

void Enemy::disable_collisions() {}

void Enemy::attack_target(const godot::Node3D * /*p_soldier*/) {}

void Enemy::display_damage_indicators() {}

std::unique_ptr<game_events::EnemyDied> Enemy::create_enemy_died_event() const {
	return std::make_unique<game_events::EnemyDied>(id_);
}

void Enemy::on_death_timer_tick() {}

godot::Vector3 Enemy::turn_toward_target() {
	return {};
}

void Enemy::play_animation_if_present(const char * /*p_name*/) {}

void Enemy::_process(double) {}
void Enemy::_physics_process(double) {}
void Enemy::_enter_tree() {}
void Enemy::_exit_tree() {}
void Enemy::_ready() {}
