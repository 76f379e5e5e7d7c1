#pragma once

#include <cstdint>

namespace godot {
class Node3D;
}
class EnemyManager;
class FallingSpearsManager;
class FunctionalGameMessageBus;
class GameSessionData;
class GameSyncCoordinator;
class GoldManager;
class HeartbeatManager;
class RomanSoldierManager;

namespace qv_test {

// The game screen's managers on an island, as the game screen's scene holds
// them. Built outside the tree, so that everything is registered before the
// managers' _ready, as the game screen registers in its _enter_tree.
struct GameWorld {
	godot::Node3D *root = nullptr;
	EnemyManager *enemies = nullptr;
	GoldManager *gold = nullptr;
	FallingSpearsManager *spears = nullptr;
	HeartbeatManager *heartbeat = nullptr;
};

// The gameplay classes, in the library's registration order; once per
// process.
void register_game_classes();

// The enemy and spear timers wait an hour, so that only the caller spawns;
// the heartbeat timer waits p_heartbeat_wait seconds.
GameWorld build_world(double p_heartbeat_wait);

// As the game screen registers its services: the soldier manager and the
// managers with the coordinator, every source with the bus.
void register_world(GameSyncCoordinator *p_coordinator, FunctionalGameMessageBus &r_bus, GameSessionData *p_session,
		RomanSoldierManager &r_soldiers, const GameWorld &p_world);
// As the game screen leaves: the registrations go before the nodes.
void unregister_world(GameSyncCoordinator *p_coordinator, RomanSoldierManager &r_soldiers, const GameWorld &p_world);

} // namespace qv_test
