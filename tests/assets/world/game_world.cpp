/*
 * Builds a small node tree of the game's managers over flat ground and connects them to a
 * coordinator and a message bus. The classes are registered first, then the world is built, then
 * its managers are registered while the root is still outside the scene tree. The managers in a
 * GameWorld are plain pointers to nodes below its root, so they dangle once the root is freed, and
 * unregister_world has to run before that. Registering and unregistering walk the same list of
 * managers, which keeps the two in step.
 */
#include "game_world.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/combat/orbiter.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "control/damage_indicator.hpp"
#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"

#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <array>
#include <utility>

using namespace godot;

namespace qv_test {

namespace {

// The parent owns the node from here on, so the caller must not free the returned pointer
// separately.
template <typename T>
T *child(Node *p_parent, const char *p_name) {
	T *node = memnew(T);
	node->set_name(p_name);
	p_parent->add_child(node);
	return node;
}

// Sets only the wait and does not start the timer. Godot's Timer rejects a wait of zero or less.
Timer *timer(Node *p_parent, const char *p_name, double p_wait) {
	Timer *node = child<Timer>(p_parent, p_name);
	node->set_wait_time(p_wait);
	return node;
}

// The managers the coordinator both syncs and feeds, in the game screen's
// order.
std::array<std::pair<NetworkSyncableNode *, NetworkMessageObserver *>, 4> synced_managers(const GameWorld &p_world) {
	// Each pair holds one object converted to two of its base classes, so the two pointers may
	// differ in address. The conversion needs the full class definitions, not forward
	// declarations.
	return { { { p_world.enemies, p_world.enemies }, { p_world.spears, p_world.spears }, { p_world.gold, p_world.gold },
		{ p_world.heartbeat, p_world.heartbeat } } };
}

} // namespace

void register_game_classes() {
	ClassDB::register_class<RomanSoldier>();
	ClassDB::register_class<Gold>();
	ClassDB::register_class<FallingSpear>();
	ClassDB::register_class<Orbiter>();
	ClassDB::register_class<Enemy>();
	ClassDB::register_class<EnemyManager>();
	ClassDB::register_class<GoldManager>();
	ClassDB::register_class<FallingSpearsManager>();
	ClassDB::register_class<HeartbeatManager>();
	ClassDB::register_class<DamageIndicator>();
	ClassDB::register_class<TouchEventListener>();
	ClassDB::register_class<TouchScreenInterface>();
	ClassDB::register_class<PrimaryCombatButton>();
}

GameWorld build_world(double p_heartbeat_wait) {
	constexpr double HOUR = 3600;
	GameWorld world;
	world.root = memnew(Node3D);
	world.root->set_name("World");
	auto *island = child<StaticBody3D>(world.root, "Island");
	auto *ground = child<CollisionShape3D>(island, "Ground");
	Ref<BoxShape3D> box;
	box.instantiate();
	box->set_size(Vector3(400, 1, 400));
	ground->set_shape(box);
	// The box is 1 high and centred on its node, so lowering it by 0.5 puts its top at height 0.
	// The position is local because the node is not in the tree yet, and global transforms need
	// the tree.
	island->set_position(Vector3(0, -0.5, 0));

	world.enemies = child<EnemyManager>(world.root, "EnemyManager");
	timer(world.enemies, "EnemySpawnTimer", HOUR);
	child<Node>(world.enemies, "EnemyContainer");

	world.gold = child<GoldManager>(world.root, "GoldManager");
	child<Label>(world.gold, "GoldLabel");
	child<Node>(world.gold, "GoldContainer");

	world.spears = child<FallingSpearsManager>(world.root, "FallingSpearsManager");
	child<Node>(world.spears, "SpearsContainer");
	timer(world.spears, "SpearSpawnTimer", HOUR);

	world.heartbeat = child<HeartbeatManager>(world.root, "HeartbeatManager");
	timer(world.heartbeat, "HeartbeatTimer", p_heartbeat_wait);
	child<Label>(world.heartbeat, "LatencyLabel");
	return world;
}

void register_world(GameSyncCoordinator *p_coordinator, FunctionalGameMessageBus &r_bus, GameSessionData *p_session,
		RomanSoldierManager &r_soldiers, const GameWorld &p_world) {
	// The soldier manager is only an observer, so it stays out of the synced list. It is not a
	// node of the world either: its lifetime is the caller's concern.
	p_coordinator->register_observer(r_soldiers);
	for (const auto &[synced, observer] : synced_managers(p_world)) {
		p_coordinator->register_sync(synced);
		p_coordinator->register_observer(observer);
	}
	// Chaining works because each call returns the bus itself.
	r_bus.register_source(p_session)
			.register_source(p_world.gold)
			.register_source(p_world.enemies)
			.register_source(&r_soldiers)
			.register_source(p_world.spears)
			.register_source(p_world.heartbeat);
}

// Undoes only the coordinator's registrations. The bus is not touched, so it must not be queried
// through these managers once their nodes are freed.
void unregister_world(GameSyncCoordinator *p_coordinator, RomanSoldierManager &r_soldiers, const GameWorld &p_world) {
	p_coordinator->unregister_observer(r_soldiers);
	for (const auto &[synced, observer] : synced_managers(p_world)) {
		p_coordinator->unregister_sync(synced);
		p_coordinator->unregister_observer(observer);
	}
}

} // namespace qv_test
