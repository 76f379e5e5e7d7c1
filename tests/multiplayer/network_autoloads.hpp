#pragma once

#include "autoload/network_traversal_manager.hpp"

#include <cstdint>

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

// The network singletons as the project's autoloads place them: registers
// their classes and adds them to the root in the project's order, the
// traversal manager on the given transport and the coordinator with its sync
// timer. The one builder of them for the tests.
NetworkAutoloads add_network_singletons(godot::Window *p_root, const NetworkTraversalManager::ICEManagerFactory &p_transport);

// Them on loopback candidates, with the session filled with the local and
// the remote player (the local one owns the lobby when p_local_is_owner).
NetworkAutoloads add_network_autoloads(godot::Window *p_root, int64_t p_local_id, int64_t p_remote_id,
		bool p_local_is_owner);

} // namespace qv_test
