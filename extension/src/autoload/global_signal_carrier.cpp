/*
 * Registers the signals that other code emits through this node, as GameSyncCoordinator does for a
 * lost player; the node itself does no per-frame work.
 */
#include "autoload/global_signal_carrier.hpp"

#include <godot_cpp/core/class_db.hpp>

void GlobalSignalCarrier::_bind_methods() {
	// Emitters pass the arguments in the declared order, here the id and then the position.
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_ENEMY_DIED, godot::PropertyInfo(godot::Variant::INT, "enemy_id"),
			godot::PropertyInfo(godot::Variant::VECTOR3, "death_position")));
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_GOLD_COLLECTED, godot::PropertyInfo(godot::Variant::INT, "gold_id")));
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_PLAYER_DISCONNECTED, godot::PropertyInfo(godot::Variant::INT, "player_id")));
}

void GlobalSignalCarrier::_process(double) {}
void GlobalSignalCarrier::_physics_process(double) {}
void GlobalSignalCarrier::_enter_tree() {}
void GlobalSignalCarrier::_exit_tree() {}

void GlobalSignalCarrier::_ready() {
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
	set_process_internal(false);
}
