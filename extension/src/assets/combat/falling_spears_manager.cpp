/*
 * Drops spears on enemies and keeps the peers' games in step. A timer makes this player's spear
 * above the enemy nearest to them and broadcasts it; announcements from peers are queued by the
 * incoming side and mirrored in _process as spears with the same id. Both paths share drop_spear
 * and place_spear, with the id set between the two calls. The message bus must be supplied before
 * _ready, which decides there whether queued messages are handled at all.
 */
#include "assets/combat/falling_spears_manager.hpp"

#include "assets/combat/falling_spear.hpp"
#include "assets/enemies/enemy.hpp"
#include "network_event_monitors/game_message_bus.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"
#include "util/scene_instance.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <spdlog/spdlog.h>

#include <optional>

namespace {

using autoload_paths::SIGNAL_CARRIER_PATH;
// The key under which RomanSoldier::set_player_id stores the id.
constexpr const char *PLAYER_ID_META = "player_id";

const char *const SPAWN_LOCAL_SPEAR_HANDLER =
		FunctionNameResolver::resolve<FallingSpearsManager, &FallingSpearsManager::spawn_local_spear>();
const char *const ON_ENEMY_DIED_HANDLER =
		FunctionNameResolver::resolve<FallingSpearsManager, &FallingSpearsManager::on_enemy_died>();

// Folds both misses, no node found and a node that is not an Enemy, into one null check for the
// callers.
Enemy *as_enemy(const std::optional<godot::Node3D *> &p_node) {
	return p_node.has_value() ? godot::Object::cast_to<Enemy>(*p_node) : nullptr;
}

} // namespace

void FallingSpearsManager::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SPAWN_LOCAL_SPEAR_HANDLER), &FallingSpearsManager::spawn_local_spear);
	godot::ClassDB::bind_method(godot::D_METHOD(ON_ENEMY_DIED_HANDLER, "enemy_id"), &FallingSpearsManager::on_enemy_died);
}

FallingSpearsManager::FallingSpearsManager() {
	const godot::Ref<godot::Resource> scene =
			godot::ResourceLoader::get_singleton()->load(SPEAR_SCENE_PATH, "", godot::ResourceLoader::CACHE_MODE_REUSE);
	// A resource that is not a PackedScene leaves the reference null, which drop_spear checks
	// before use.
	spear_scene_ = godot::Ref<godot::PackedScene>(godot::Object::cast_to<godot::PackedScene>(scene.ptr()));
}

FallingSpearsManager::~FallingSpearsManager() {
	spear_scene_.unref();
}

void FallingSpearsManager::set_game_message_bus(GameMessageBus *p_bus) {
	message_bus_ = p_bus;
}

// The container's child count is the number of live spears, so room returns as soon as spears are
// freed. Without a container this answers true; drop_spear tests for that case itself.
bool FallingSpearsManager::has_room_for_a_spear() {
	if (spears_container_ == nullptr || spears_container_->get_child_count() < MAX_LIVE_SPEARS) {
		return true;
	}
	// The flag limits the warning to one, since the timer and the peers may ask again and again
	// while the cap is reached.
	if (!spear_cap_reported_) {
		spear_cap_reported_ = true;
		SPDLOG_WARN("Not dropping more spears: {} spears is the most that fall in a game at once", MAX_LIVE_SPEARS);
	}
	return false;
}

// Makes a spear aimed at the enemy but still outside the tree. The caller must give it an id and
// then call place_spear; on null nothing was created and there is nothing to undo.
FallingSpear *FallingSpearsManager::drop_spear(Enemy *p_enemy) {
	if (spear_scene_.is_null() || spears_container_ == nullptr) {
		return nullptr;
	}
	if (!has_room_for_a_spear()) {
		return nullptr;
	}
	FallingSpear *spear = instantiate_as<FallingSpear>(spear_scene_);
	if (spear == nullptr) {
		return nullptr;
	}
	spear->set_target_enemy(p_enemy);
	return spear;
}

void FallingSpearsManager::place_spear(FallingSpear *p_spear, const Enemy *p_enemy) {
	// Entering the container names the spear by its id.
	spears_container_->add_child(p_spear);
	// Global positions need a node inside the tree, so this follows add_child. An enemy at (3, 0,
	// 7) gets its spear at (3, DROP_HEIGHT, 7).
	const godot::Vector3 enemy_position = p_enemy->get_global_position();
	p_spear->set_global_position(godot::Vector3(enemy_position.x, DROP_HEIGHT, enemy_position.z));
}

// Runs on every timeout. With no bus, player, enemy or room for a spear it does nothing, and the
// next timeout tries again.
void FallingSpearsManager::spawn_local_spear() {
	if (message_bus_ == nullptr) {
		return;
	}
	godot::Node3D *local_player = message_bus_->get_local_player();
	if (local_player == nullptr) {
		return;
	}
	Enemy *enemy = as_enemy(message_bus_->get_enemy_closest_to_point(local_player->get_global_position()));
	if (enemy == nullptr) {
		return;
	}
	const int64_t enemy_id = enemy->get_id();
	FallingSpear *spear = drop_spear(enemy);
	if (spear == nullptr) {
		return;
	}
	// Must precede place_spear, which names the spear by this id on entering the container.
	spear->auto_assign_id();
	place_spear(spear, enemy);
	const int64_t player_id = local_player->get_meta(PLAYER_ID_META, godot::Variant()).operator int64_t();
	// Sent last, so peers hear just of spears that were really dropped here.
	broadcast_event(std::make_unique<game_events::FallingSpearSpawned>(spear->get_spear_id(), player_id, enemy_id));
}

void FallingSpearsManager::mirror_spear(const IncomingMessage &p_message) {
	const flatice::GameMessage *message = p_message.get_message();
	const flatice::FallingSpearSpawned *spawned =
			message != nullptr ? message->message_as_FALLING_SPEAR_SPAWNED() : nullptr;
	if (spawned == nullptr) {
		return;
	}
	// Each peer announces only its own spears.
	if (spawned->player_id() != p_message.get_player_id()) {
		QV_PEER_WARN(peer_warnings_, p_message.get_player_id(), "spear owner",
				"Ignoring falling spear {} announced by player {} for player {}", spawned->spear_id(),
				p_message.get_player_id(), spawned->player_id());
		return;
	}
	// At the cap the announcement costs no look-up.
	if (message_bus_ == nullptr || !has_room_for_a_spear()) {
		return;
	}
	Enemy *enemy = as_enemy(message_bus_->get_enemy_with_id(spawned->enemy_id()));
	// The enemy may be unknown here, for example because it has already died in this game; the
	// spear is then skipped.
	if (enemy == nullptr) {
		return;
	}
	FallingSpear *spear = drop_spear(enemy);
	if (spear == nullptr) {
		return;
	}
	// The announced id is kept instead of a new one, so the spear has the same id in both games.
	// Nothing is broadcast from here, so a mirrored spear does not echo between peers.
	spear->set_spear_id(spawned->spear_id());
	place_spear(spear, enemy);
}

// Spears in flight stay in the container and just lose their target, so that they do not go on
// using an enemy that is about to be freed.
void FallingSpearsManager::on_enemy_died(int64_t p_enemy_id) {
	if (spears_container_ == nullptr) {
		return;
	}
	const int32_t count = spears_container_->get_child_count();
	for (int32_t i = 0; i < count; ++i) {
		FallingSpear *spear = godot::Object::cast_to<FallingSpear>(spears_container_->get_child(i));
		if (spear != nullptr && spear->has_target_enemy() && spear->get_target_enemy_id() == p_enemy_id) {
			spear->reset_target_enemy();
		}
	}
}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> FallingSpearsManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_FALLING_SPEAR_SPAWNED };
}

// Just queues; the scene is changed later, in _process on the main thread.
void FallingSpearsManager::unsafe_process_network_event(IncomingMessage &&p_message) {
	queue_networking_event(std::move(p_message));
}

void FallingSpearsManager::process_network_events(double /*p_delta*/) {
	// The limit is tested before the pop, so a message beyond it stays queued for the next frame
	// instead of being taken and lost.
	for (int32_t handled = 0; handled < MESSAGES_PER_FRAME && pop_network_event(); ++handled) {
		mirror_spear(get_next_network_event());
	}
}

// Spears travel as single announcements from spawn_local_spear, not as a regularly serialised
// state.
bool FallingSpearsManager::is_serialisation_enabled_for_this_instance() const {
	return false;
}

void FallingSpearsManager::_process(double p_delta) {
	process_network_events(p_delta);
}

void FallingSpearsManager::_physics_process(double /*p_delta*/) {}

void FallingSpearsManager::_enter_tree() {}

void FallingSpearsManager::_exit_tree() {}

void FallingSpearsManager::_ready() {
	spears_container_ = get_node<godot::Node>("SpearsContainer");
	spear_spawn_timer_ = get_node<godot::Timer>("SpearSpawnTimer");
	if (!GDUtil::is_editor_mode()) {
		signal_carrier_ = get_node<GlobalSignalCarrier>(SIGNAL_CARRIER_PATH);
		// The carrier also sends the death position, which is not needed here.
		GDUtil::connect(signal_carrier_, GlobalSignalCarrier::SIGNAL_ENEMY_DIED,
				godot::Callable(this, ON_ENEMY_DIED_HANDLER).unbind(1), 0);
		// The timer starts just when its handler is connected. A negative time keeps the wait time
		// already set on the timer.
		if (GDUtil::connect(spear_spawn_timer_, "timeout", godot::Callable(this, SPAWN_LOCAL_SPEAR_HANDLER), 0)) {
			spear_spawn_timer_->start(-1.0);
		}
	}
	// Processing serves the peers' messages alone, so it stays off in an offline game; local
	// spears come from the timer signal and do not need it.
	set_process(message_bus_ != nullptr && message_bus_->is_playing_online());
	set_process_input(false);
	set_physics_process(false);
}
