#include "assets/combat/falling_spears_manager.hpp"

#include "util/function_name_resolver.hpp"

#include <godot_cpp/core/class_db.hpp>

namespace {

const char *const SPAWN_LOCAL_SPEAR_HANDLER =
		FunctionNameResolver::resolve<FallingSpearsManager, &FallingSpearsManager::spawn_local_spear>();
const char *const ON_ENEMY_DIED_HANDLER =
		FunctionNameResolver::resolve<FallingSpearsManager, &FallingSpearsManager::on_enemy_died>();

} // namespace

void FallingSpearsManager::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SPAWN_LOCAL_SPEAR_HANDLER), &FallingSpearsManager::spawn_local_spear);
	godot::ClassDB::bind_method(godot::D_METHOD(ON_ENEMY_DIED_HANDLER, "enemy_id"), &FallingSpearsManager::on_enemy_died);
}

FallingSpearsManager::FallingSpearsManager() = default;

FallingSpearsManager::~FallingSpearsManager() = default;

void FallingSpearsManager::set_game_message_bus(GameMessageBus *p_bus) {
	message_bus_ = p_bus;
}

FallingSpear *FallingSpearsManager::drop_spear(Enemy * /*p_enemy*/) {
	return nullptr;
}

void FallingSpearsManager::place_spear(FallingSpear * /*p_spear*/, const Enemy * /*p_enemy*/) {}

void FallingSpearsManager::mirror_spear(const IncomingMessage & /*p_message*/) {}

void FallingSpearsManager::spawn_local_spear() {}

void FallingSpearsManager::on_enemy_died(int64_t /*p_enemy_id*/) {}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> FallingSpearsManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_FALLING_SPEAR_SPAWNED };
}

void FallingSpearsManager::unsafe_process_network_event(IncomingMessage &&p_message) {
	queue_networking_event(std::move(p_message));
}

void FallingSpearsManager::process_network_events(double /*p_delta*/) {}

bool FallingSpearsManager::is_serialisation_enabled_for_this_instance() const {
	return false;
}

void FallingSpearsManager::_process(double p_delta) {
	process_network_events(p_delta);
}

void FallingSpearsManager::_physics_process(double /*p_delta*/) {}

void FallingSpearsManager::_enter_tree() {}

void FallingSpearsManager::_exit_tree() {}

void FallingSpearsManager::_ready() {}
