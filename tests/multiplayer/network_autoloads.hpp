#pragma once

#include "autoload/network_traversal_manager.hpp"

#include <cstdint>
#include <functional>

namespace godot {
class Window;
}
class GameSessionData;
class GameSyncCoordinator;
class GlobalSignalCarrier;

namespace qv_test {

// The singletons a networked game runs on, as the project's autoloads place
// them under the root, with the transport on loopback candidates.
struct NetworkAutoloads {
	GlobalSignalCarrier *carrier = nullptr;
	GameSessionData *session = nullptr;
	NetworkTraversalManager *traversal = nullptr;
	GameSyncCoordinator *coordinator = nullptr;
};

// Makes the sync coordinator, unnamed and out of the tree: a test's own
// subclass of it, its class registered, in place of the game's.
using CoordinatorFactory = std::function<GameSyncCoordinator *()>;

// The network singletons as the project's autoloads place them: registers
// their classes and adds them to the root in the project's order, the
// traversal manager on the given transport and the coordinator (the game's
// own unless p_coordinator makes another) with its sync timer. A signal
// carrier or session already under the root is kept and used. The one
// builder of them for the tests.
NetworkAutoloads add_network_singletons(godot::Window *p_root, const NetworkTraversalManager::ICEManagerFactory &p_transport,
		const CoordinatorFactory &p_coordinator = {});

// The game's transport on loopback candidates only.
NetworkTraversalManager::ICEManagerFactory loopback_transport();

// Them on loopback candidates, with the session filled with the local and
// the remote player (the local one owns the lobby when p_local_is_owner).
NetworkAutoloads add_network_autoloads(godot::Window *p_root, int64_t p_local_id, int64_t p_remote_id,
		bool p_local_is_owner);

} // namespace qv_test
