/*
 * Spawns, finds and removes the enemies under one container node and keeps them in step between
 * peers. On the lobby owner's peer a timer makes enemies around a random player, and
 * serialise_state turns the container into a list to send. A peer that gets the list makes, moves
 * or kills its own enemies to match. The container is the record the methods share: a child's node
 * name is the enemy's id, and dying enemies count until they are taken out. Messages are queued by
 * the receiving thread and applied in _process, so that nodes are touched on the main thread.
 */
#include "assets/enemies/enemy_manager.hpp"

#include "assets/enemies/enemy.hpp"
#include "network_event_monitors/game_message_bus.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "multiplayer/world_bounds.hpp"
#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/random_util.hpp"
#include "util/autoload_paths.hpp"
#include "util/scene_instance.hpp"

#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/string.hpp>

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char *BALLOCTOPUS_SCENE = "res://assets/enemies/balloctopus/balloctopus.tscn";
constexpr const char *SHADOW_BAT_SCENE = "res://assets/enemies/shadowbat/shadowbat.tscn";
constexpr const char *TROLL_SCENE = "res://assets/enemies/troll/troll.tscn";
using autoload_paths::SIGNAL_CARRIER_PATH;

// Radius of the circle around the chosen player on which new enemies appear.
constexpr float SPAWN_DISTANCE = 12.0f;
constexpr float FULL_TURN = 6.2831855f;

const char *const SPAWN_HANDLER = FunctionNameResolver::resolve<EnemyManager, &EnemyManager::on_enemy_spawn_timer_tick>();
const char *const ENEMY_DIED_HANDLER = FunctionNameResolver::resolve<EnemyManager, &EnemyManager::on_enemy_died>();

// A failed load gives a null reference, which create_enemy reports when that type is wanted.
godot::Ref<godot::PackedScene> load_scene(const char *p_path) {
	return godot::ResourceLoader::get_singleton()->load(p_path, "", godot::ResourceLoader::CACHE_MODE_REUSE);
}

} // namespace

void EnemyManager::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SPAWN_HANDLER), &EnemyManager::on_enemy_spawn_timer_tick);
	godot::ClassDB::bind_method(godot::D_METHOD(ENEMY_DIED_HANDLER, "enemy_id"), &EnemyManager::on_enemy_died);
}

EnemyManager::EnemyManager() :
		balloctopus_scene_(load_scene(BALLOCTOPUS_SCENE)),
		shadow_bat_scene_(load_scene(SHADOW_BAT_SCENE)),
		troll_scene_(load_scene(TROLL_SCENE)) {}

void EnemyManager::_process(double p_delta) {
	process_network_events(p_delta);
}

void EnemyManager::_physics_process(double) {}
void EnemyManager::_enter_tree() {}
void EnemyManager::_exit_tree() {}

void EnemyManager::_ready() {
	enemy_spawn_timer_ = godot::Object::cast_to<godot::Timer>(get_node_or_null("EnemySpawnTimer"));
	enemy_container_ = get_node_or_null("EnemyContainer");
	if (!GDUtil::is_editor_mode()) {
		signal_carrier_ = godot::Object::cast_to<GlobalSignalCarrier>(get_node_or_null(SIGNAL_CARRIER_PATH));
		// The signal carries the id and the death position; the handler takes
		// the id alone.
		GDUtil::connect(signal_carrier_, GlobalSignalCarrier::SIGNAL_ENEMY_DIED,
				godot::Callable(this, ENEMY_DIED_HANDLER).unbind(1), 0);
		// Only the lobby owner spawns by timer; elsewhere enemies arrive through apply_enemy_list.
		// A second spawner would also hand out clashing ids, since each running program counts
		// them from 1.
		if (is_lobby_owner() &&
				GDUtil::connect(enemy_spawn_timer_, "timeout", godot::Callable(this, SPAWN_HANDLER), 0)) {
			enemy_spawn_timer_->start(-1);
		}
	}
	// _process does nothing but drain messages from peers, so it runs only in an online game.
	set_process(game_message_bus_ != nullptr && game_message_bus_->is_playing_online());
	set_process_input(false);
	set_physics_process(false);
}

void EnemyManager::on_enemy_spawn_timer_tick() {
	if (enemy_container_ == nullptr) {
		return;
	}
	// Every enemy in the container, dying ones too, travels in the one list
	// datagram; past the limit that datagram would no longer cross the relay.
	if (enemy_container_->get_child_count() >= MAX_ENEMIES) {
		if (!enemy_limit_reported_) {
			// The flag keeps this to one warning; otherwise each tick of the timer at the limit
			// would repeat it.
			enemy_limit_reported_ = true;
			SPDLOG_WARN("Not spawning more enemies: {} enemies is the most one enemy list can carry", MAX_ENEMIES);
		}
		return;
	}
	const RandomUtil &random = RandomUtil::get_instance();
	const float angle = random.randf_range(0.0f, FULL_TURN);
	godot::Node3D *player = game_message_bus_ != nullptr ? game_message_bus_->get_random_player() : nullptr;
	// With no player to choose, the circle is centred on the world's origin and the enemy starts
	// without a target, standing still.
	const godot::Vector3 base = player != nullptr ? player->get_global_position() : godot::Vector3();
	// A quarter turn has cosine 0 and sine 1, so a player at (5, 0, 5) gets an enemy at about (5,
	// 0, 17). The height is the player's own.
	const godot::Vector3 spawn_point(base.x + SPAWN_DISTANCE * std::cos(angle), base.y,
			base.z + SPAWN_DISTANCE * std::sin(angle));
	const auto type = static_cast<uint32_t>(random.randi_range(0, 2));

	Enemy *enemy = create_enemy(type);
	if (enemy == nullptr) {
		return;
	}
	enemy->set_target_player(player);
	// The id also names the node, so it is set before add_child and find_enemy can find the enemy
	// from the start. The global position needs the node in the tree and is set last.
	enemy->assign_random_name();
	enemy_container_->add_child(enemy);
	enemy->set_global_position(spawn_point);
}

// Only detaches the node: Enemy::on_death_timer_tick, which emits the signal, queues it for
// deletion right afterwards. Leaving the container at once frees a place under MAX_ENEMIES and
// keeps the enemy out of the next list.
void EnemyManager::on_enemy_died(int64_t p_enemy_id) {
	if (const std::optional<Enemy *> enemy = find_enemy(p_enemy_id)) {
		enemy_container_->remove_child(*enemy);
	}
}

// The name must be written as in Enemy::set_enemy_id, in base 10. When there is a value it is
// never a null pointer; an unknown id or a node of another class gives none.
std::optional<Enemy *> EnemyManager::find_enemy(int64_t p_enemy_id) const {
	if (enemy_container_ == nullptr) {
		return std::nullopt;
	}
	Enemy *enemy = godot::Object::cast_to<Enemy>(
			enemy_container_->get_node_or_null(godot::NodePath(godot::String::num_int64(p_enemy_id, 10))));
	if (enemy == nullptr) {
		return std::nullopt;
	}
	return enemy;
}

// Dying enemies are passed over, so a container with nothing but those gives no value, just like
// an empty one.
std::optional<Enemy *> EnemyManager::get_enemy_closest_to_point(const godot::Vector3 &p_point) const {
	if (enemy_container_ == nullptr) {
		return std::nullopt;
	}
	std::optional<Enemy *> closest;
	float best = std::numeric_limits<float>::max();
	const int32_t count = enemy_container_->get_child_count();
	for (int32_t i = 0; i < count; ++i) {
		Enemy *enemy = godot::Object::cast_to<Enemy>(enemy_container_->get_child(i));
		if (enemy == nullptr || !enemy->is_alive()) {
			continue;
		}
		const float distance = p_point.distance_to(enemy->get_global_position());
		// The first living enemy is taken whatever its distance. After that only a strictly
		// smaller distance wins, so with 8, 5 and 5 the second enemy is kept.
		if (!closest.has_value() || distance < best) {
			closest = enemy;
			best = distance;
		}
	}
	return closest;
}

// Gives each enemy that hunted the lost player a new target, the player nearest to that enemy. The
// message bus has to have forgotten the lost player by then, or the same one could be chosen
// again.
void EnemyManager::player_disconnected(int64_t p_player_id) {
	if (enemy_container_ == nullptr || game_message_bus_ == nullptr) {
		return;
	}
	const int32_t count = enemy_container_->get_child_count();
	for (int32_t i = 0; i < count; ++i) {
		Enemy *enemy = godot::Object::cast_to<Enemy>(enemy_container_->get_child(i));
		if (enemy == nullptr || !enemy->is_targeting_player(p_player_id)) {
			continue;
		}
		const std::optional<godot::Node3D *> nearest =
				game_message_bus_->get_player_closest_to_point(enemy->get_global_position());
		if (nearest.has_value() && *nearest != nullptr) {
			enemy->set_target_player(*nearest);
		} else {
			// With nobody left to chase, the enemy stands still until it is given another target.
			enemy->reset_target_player();
		}
	}
}

bool EnemyManager::is_lobby_owner() const {
	return game_message_bus_ != nullptr && game_message_bus_->is_lobby_owner();
}

// Type 0 and type 1 have their own scenes, and any other number makes a troll: a peer's entry of
// type 7 still gives an enemy, with 7 passed on as its type. The enemy is not in the tree yet, so
// the caller has to add it to the container or free it.
Enemy *EnemyManager::create_enemy(uint32_t p_type) const {
	const godot::Ref<godot::PackedScene> &scene =
			p_type == 1 ? shadow_bat_scene_ : (p_type == 0 ? balloctopus_scene_ : troll_scene_);
	if (scene.is_null()) {
		SPDLOG_ERROR("No scene to make an enemy of type {}", p_type);
		return nullptr;
	}
	Enemy *enemy = instantiate_as<Enemy>(scene);
	if (enemy == nullptr) {
		SPDLOG_ERROR("The scene of enemy type {} does not make an enemy", p_type);
		return nullptr;
	}
	enemy->set_enemy_type(p_type);
	return enemy;
}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> EnemyManager::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS, flatice::GAME_MESSAGE_TYPE_ENEMY_DIED };
}

void EnemyManager::unsafe_process_network_event(IncomingMessage &&p_message) {
	// From the coordinator's incoming thread to the main thread's _process.
	queue_networking_event(std::move(p_message));
}

void EnemyManager::process_network_events(double) {
	// Empties the whole queue in one frame, so of several lists waiting here the newest is applied
	// last.
	while (pop_network_event()) {
		const IncomingMessage &incoming = get_next_network_event();
		const flatice::GameMessage *message = incoming.get_message();
		if (message == nullptr) {
			continue;
		}
		switch (message->message_type()) {
			case flatice::GAME_MESSAGE_TYPE_ENEMY_DIED:
				// An id unknown here, such as that of an enemy already removed, is ignored. die
				// gets false so that the news is not broadcast again.
				if (const flatice::EnemyDied *died = message->message_as_ENEMY_DIED()) {
					if (const std::optional<Enemy *> enemy = find_enemy(died->enemy_id())) {
						(*enemy)->die(false);
					}
				}
				break;
			case flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS:
				if (const flatice::EnemyLocations *list = message->message_as_ENEMY_LOCATIONS()) {
					apply_enemy_list(*list, incoming.get_player_id());
				}
				break;
			default:
				SPDLOG_WARN("Unhandled event type: {}", EnumUtil::to_string(message->message_type()));
				break;
		}
	}
}

// Brings the local enemies into line with the owner's list: it indexes those present, walks the
// list to make or move enemies, and then kills those the list did not name. A list with no
// elements therefore kills every enemy here.
void EnemyManager::apply_enemy_list(const flatice::EnemyLocations &p_list, int64_t p_sender_id) {
	if (enemy_container_ == nullptr) {
		return;
	}
	// Only the lobby owner's peer owns the enemies.
	if (game_message_bus_ == nullptr || p_sender_id != game_message_bus_->get_lobby_owner_id()) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "enemy list sender",
				"Dropping an enemy list from player {}, who does not own the lobby", p_sender_id);
		return;
	}
	const flatbuffers::Vector<const flatice::EnemyLocation *> *locations = p_list.locations();
	// Absent locations are not the same as an empty list; read as one, they would kill all the
	// enemies.
	if (locations == nullptr) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "enemy list locations",
				"Dropping an enemy list from player {} without its locations", p_sender_id);
		return;
	}
	// Every enemy here by id, with whether the list names it: one pass over
	// the container, so that the list costs the same per element however
	// many enemies there are (a lookup by node name walks the children).
	struct Present {
		// Null when an id was listed but no enemy stands for it here, either because it is listed
		// dead or because making it failed.
		Enemy *enemy;
		// Serves twice: it exposes a repeated id while the list is read, and it spares the enemy
		// in the last pass.
		bool listed;
	};
	const int32_t present_count = enemy_container_->get_child_count();
	std::unordered_map<int64_t, Present> present;
	// Room for the case in which no id is shared, so the map need not rehash as it fills: 10
	// enemies here and 12 listed reserve 22.
	present.reserve(static_cast<size_t>(present_count) + locations->size());
	for (int32_t i = 0; i < present_count; ++i) {
		if (Enemy *enemy = godot::Object::cast_to<Enemy>(enemy_container_->get_child(i))) {
			present.emplace(enemy->get_id(), Present{ enemy, false });
		}
	}
	uint32_t dropped = 0;
	uint32_t refused = 0;
	for (const flatice::EnemyLocation *element : *locations) {
		// An element with a position that is not finite or outside the world,
		// or that repeats an id listed before, is dropped as if it were not in
		// the list.
		auto found = present.find(element->id());
		if (!world_bounds::is_in_world(element->position()) || (found != present.end() && found->second.listed)) {
			// Dropping an element leaves its enemy unmarked, so an enemy named only by an element
			// with a bad position dies in the last pass.
			++dropped;
			continue;
		}
		const godot::Vector3 position(element->position().x(), element->position().y(), element->position().z());
		Enemy *enemy = found != present.end() ? found->second.enemy : nullptr;
		if (enemy == nullptr && element->is_alive()) {
			// The owner never holds more; a list that would make more here
			// (new ids faster than the dying leave) is not followed past it.
			if (enemy_container_->get_child_count() >= MAX_ENEMIES) {
				++refused;
				continue;
			}
			// A failed spawn becomes null and is handled below like an enemy that is not here.
			enemy = spawn_listed_enemy(*element, position).value_or(nullptr);
		}
		if (found != present.end()) {
			found->second.listed = true;
		} else {
			// Recorded even without an enemy, so that the same id further down the list is still
			// caught as a repeat.
			present.emplace(element->id(), Present{ enemy, true });
		}
		if (enemy == nullptr) {
			// Listed dead and already gone here: nothing to show.
			continue;
		}
		// Both sides must hold the enemy alive for it to be moved. If either holds it dead, it
		// only loses its collisions here; its dying starts from a death message or from a list
		// that no longer names it.
		if (element->is_alive() && enemy->is_alive()) {
			enemy->set_remote_position(position);
		} else {
			enemy->disable_collisions();
		}
	}
	if (dropped > 0) {
		QV_PEER_WARN(peer_warnings_, p_sender_id, "enemy list elements",
				"Dropped {} of the {} elements of player {}'s enemy list: position not finite or outside the world, or id "
				"repeated",
				dropped, locations->size(), p_sender_id);
	}
	if (refused > 0 && !mirror_limit_reported_) {
		// Logged once for the manager, since the owner's lists keep coming and each could refuse
		// again.
		mirror_limit_reported_ = true;
		SPDLOG_WARN("Not making {} enemies of player {}'s list: {} enemies is the most a game holds", refused,
				p_sender_id, MAX_ENEMIES);
	}
	// In the container's order, as before; the enemies made above are listed.
	for (int32_t i = 0; i < present_count; ++i) {
		// add_child appends, so the first present_count children are still those from before the
		// list. die only starts the dying and takes nothing out of the container, so the indexes
		// hold during the loop.
		Enemy *enemy = godot::Object::cast_to<Enemy>(enemy_container_->get_child(i));
		if (enemy == nullptr) {
			continue;
		}
		const auto found = present.find(enemy->get_id());
		if (found == present.end() || !found->second.listed) {
			// An enemy that is already dying ignores this, so being left out of several lists in a
			// row does not restart its death.
			enemy->die(false);
		}
	}
}

// The caller has already checked the container. The owner's id is used instead of a local one,
// because later lists and death messages name the enemy by it.
std::optional<Enemy *> EnemyManager::spawn_listed_enemy(const flatice::EnemyLocation &p_element,
		const godot::Vector3 &p_position) {
	const godot::Node3D *target = nullptr;
	if (game_message_bus_ != nullptr) {
		// A target unknown on this peer becomes null, and the enemy then stands still where the
		// list put it.
		target = game_message_bus_->get_player_with_id(p_element.target_player_id()).value_or(nullptr);
	}
	Enemy *enemy = create_enemy(p_element.type());
	if (enemy == nullptr) {
		return std::nullopt;
	}
	enemy->set_enemy_id(p_element.id());
	enemy->set_target_player(target);
	enemy_container_->add_child(enemy);
	enemy->set_global_position(p_position);
	return enemy;
}

// Dying enemies are included with their alive flag off until they leave the container. With no
// enemies the event still carries an empty list, which tells the receivers to kill theirs.
std::unique_ptr<game_events::GameEvent> EnemyManager::serialise_state() const {
	std::vector<game_events::EnemyLocation> locations;
	if (enemy_container_ != nullptr) {
		const int32_t count = enemy_container_->get_child_count();
		locations.reserve(count);
		for (int32_t i = 0; i < count; ++i) {
			const Enemy *enemy = godot::Object::cast_to<Enemy>(enemy_container_->get_child(i));
			if (enemy == nullptr) {
				continue;
			}
			game_events::EnemyLocation &location = locations.emplace_back(enemy->get_id());
			location.set_type(enemy->get_enemy_type());
			location.set_is_alive(enemy->is_alive());
			location.set_target_player_id(enemy->get_target_player_id());
			location.set_position(enemy->get_global_position());
		}
	}
	return std::make_unique<game_events::EnemyLocationsEvent>(std::move(locations));
}

// Matches the check in apply_enemy_list, which drops a list from anyone but the lobby owner.
bool EnemyManager::is_serialisation_enabled_for_this_instance() const {
	return is_lobby_owner();
}
