/*
 * Builds the small world the combat tests run in and answers the message bus queries about enemies
 * from it. register_classes() has to run before build() and add_enemy(), since scenes can only
 * create classes the engine knows. build() sets the resource folder, adds the autoloads, ground,
 * enemy container and soldier, then points the bus at the last two. Enemies added later are found
 * by the bus because it walks the container on each query.
 */
#include "combat_world.hpp"

#include "multiplayer/network_autoloads.hpp"

#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/combat/orbiter.hpp"
#include "control/damage_indicator.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace godot;

namespace qv_test {

namespace {

constexpr const char *ENEMY_SCENE = "res://assets/enemies/troll/troll.tscn";

// Null when the child is not an Enemy, so callers have to check.
Enemy *enemy_at(const Node *p_container, int32_t p_index) {
	return Object::cast_to<Enemy>(p_container->get_child(p_index));
}

} // namespace

// Dead enemies are found too, as long as they are still in the container.
std::optional<Node3D *> CombatBus::get_enemy_with_id(int64_t p_enemy_id) const {
	for (int32_t i = 0; i < enemy_container->get_child_count(); ++i) {
		Enemy *enemy = enemy_at(enemy_container, i);
		if (enemy != nullptr && enemy->get_id() == p_enemy_id) {
			return enemy;
		}
	}
	return std::nullopt;
}

// Skips dead enemies and is empty when no living one is left. On equal distances the earlier child
// wins, because only a smaller distance replaces the best.
std::optional<Node3D *> CombatBus::get_enemy_closest_to_point(const Vector3 &p_point) const {
	std::optional<Node3D *> closest;
	real_t best = std::numeric_limits<real_t>::max();
	for (int32_t i = 0; i < enemy_container->get_child_count(); ++i) {
		Enemy *enemy = enemy_at(enemy_container, i);
		if (enemy == nullptr || !enemy->is_alive()) {
			continue;
		}
		const real_t distance = enemy->get_global_position().distance_to(p_point);
		if (distance < best) {
			best = distance;
			closest = enemy;
		}
	}
	return closest;
}

void CombatWorld::register_classes() {
	// Class registration lasts for the whole process, so a second suite calling this must not
	// repeat it.
	static bool registered = false;
	if (registered) {
		return;
	}
	registered = true;
	// As the library's entry does, before the coordinator's threads log.
	init_logger();
	ClassDB::register_class<DamageIndicator>();
	ClassDB::register_class<Enemy>();
	ClassDB::register_class<FallingSpear>();
	ClassDB::register_class<FallingSpearsManager>();
	ClassDB::register_class<Orbiter>();
}

void CombatWorld::build(Window *p_root) {
	standin::set_resource_dir(QV_PROJECT_DIR);
	add_network_autoloads(p_root, LOCAL_PLAYER_ID, REMOTE_PLAYER_ID, true);

	world = memnew(Node3D);
	world->set_name("World");
	p_root->add_child(world);

	auto *island = memnew(StaticBody3D);
	island->set_name("Island");
	Ref<BoxShape3D> box;
	box.instantiate();
	box->set_size(Vector3(200, 2, 200));
	auto *shape = memnew(CollisionShape3D);
	shape->set_shape(box);
	island->add_child(shape);
	world->add_child(island);
	// The box is 2 high and centred at -1, so it spans -2 to 0 and its top is at height 0.
	island->set_global_position(Vector3(0, -1, 0));

	enemy_container = memnew(Node);
	enemy_container->set_name("EnemyContainer");
	world->add_child(enemy_container);

	soldier = memnew(Node3D);
	soldier->set_name("Soldier");
	soldier->set_meta("player_id", LOCAL_PLAYER_ID);
	world->add_child(soldier);

	bus.local_player = soldier;
	bus.enemy_container = enemy_container;
}

Enemy *CombatWorld::add_enemy(int64_t p_id, const Vector3 &p_position, const char *p_scene) {
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(p_scene != nullptr ? p_scene : ENEMY_SCENE);
	EXPECT_TRUE(scene.is_valid());
	if (scene.is_null()) {
		return nullptr;
	}
	Enemy *enemy = Object::cast_to<Enemy>(scene->instantiate());
	EXPECT_NE(enemy, nullptr);
	if (enemy == nullptr) {
		return nullptr;
	}
	// The id is in place before the node enters the tree, where its ready code runs. The global
	// position has to wait until after that.
	enemy->set_enemy_id(p_id);
	enemy_container->add_child(enemy);
	enemy->set_global_position(p_position);
	return enemy;
}

std::vector<uint8_t> serialise(game_events::GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(256);
	const auto [data, size] = p_event.serialise(builder);
	// Copied, because data belongs to the builder, which ends with this function.
	return std::vector<uint8_t>(data, data + size);
}

IncomingMessage received(int64_t p_player_id, const std::vector<uint8_t> &p_bytes) {
	IncomingMessage message(p_player_id, 1, p_bytes);
	EXPECT_TRUE(message.deserialise());
	return message;
}

} // namespace qv_test
