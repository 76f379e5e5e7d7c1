#include "assets/characters/roman_soldier.hpp"

#include "util/function_name_resolver.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace {

constexpr const char *SIMPLE_ATTACK_HANDLER = FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::touch_simple_attack>();
constexpr const char *SPIN_ATTACK_HANDLER = FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::touch_spin_attack>();
constexpr const char *ENTER_RANGE_HANDLER =
		FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::enemy_enter_attack_range>();
constexpr const char *EXIT_RANGE_HANDLER =
		FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::enemy_exit_attack_range>();

} // namespace

void RomanSoldier::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SIMPLE_ATTACK_HANDLER), &RomanSoldier::touch_simple_attack);
	godot::ClassDB::bind_method(godot::D_METHOD(SPIN_ATTACK_HANDLER), &RomanSoldier::touch_spin_attack);
	godot::ClassDB::bind_method(godot::D_METHOD(ENTER_RANGE_HANDLER, "body"), &RomanSoldier::enemy_enter_attack_range);
	godot::ClassDB::bind_method(godot::D_METHOD(EXIT_RANGE_HANDLER, "body"), &RomanSoldier::enemy_exit_attack_range);
}

RomanSoldier::RomanSoldier() :
		Interpolatable(this) {}

RomanSoldier::~RomanSoldier() = default;

void RomanSoldier::_process(double) {}
void RomanSoldier::_physics_process(double) {}
void RomanSoldier::_enter_tree() {}
void RomanSoldier::_exit_tree() {}
void RomanSoldier::_ready() {}

std::unique_ptr<game_events::GameEvent> RomanSoldier::serialise_state() const {
	return nullptr;
}

void RomanSoldier::process_network_events(double) {}

void RomanSoldier::touch_simple_attack() {
	using_primary_skill_ = true;
}

void RomanSoldier::touch_spin_attack() {
	using_secondary_skill_ = true;
}

void RomanSoldier::enemy_enter_attack_range(godot::Node3D *) {}
void RomanSoldier::enemy_exit_attack_range(godot::Node3D *) {}

void RomanSoldier::set_player_id(int64_t p_player_id) {
	player_id_ = p_player_id;
}

void RomanSoldier::set_player_name(const std::string &p_player_name) {
	player_name_ = p_player_name;
}

void RomanSoldier::set_camera_current(bool) {}

void RomanSoldier::unsafe_process_network_event(IncomingMessage &&p_message) {
	queue_networking_event(std::move(p_message));
}

void RomanSoldier::create_touch_interface() {}
void RomanSoldier::choose_animation() {}
void RomanSoldier::keyboard_movement() {}
bool RomanSoldier::touch_movement() {
	return false;
}
void RomanSoldier::check_slide_collisions() {}
void RomanSoldier::apply_player_actioned(const IncomingMessage &) {}
