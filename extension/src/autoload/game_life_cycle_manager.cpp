/*
 * An autoload node without behaviour of its own, which turns off its per-frame, physics and input
 * callbacks once ready.
 */
#include "autoload/game_life_cycle_manager.hpp"

void GameLifeCycleManager::_bind_methods() {}

void GameLifeCycleManager::_process(double) {}
void GameLifeCycleManager::_physics_process(double) {}
void GameLifeCycleManager::_enter_tree() {}
void GameLifeCycleManager::_exit_tree() {}

void GameLifeCycleManager::_ready() {
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}
