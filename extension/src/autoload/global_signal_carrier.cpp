#include "autoload/global_signal_carrier.hpp"

#include <godot_cpp/core/class_db.hpp>

void GlobalSignalCarrier::_bind_methods() {
	// The first two are emitted with arguments (enemy id and death position;
	// gold id) although they declare none.
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_ENEMY_DIED));
	ADD_SIGNAL(godot::MethodInfo(SIGNAL_GOLD_COLLECTED));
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
