#pragma once

#include <cstdint>

namespace godot {
class Window;
}
class GameSessionData;
class GameSyncCoordinator;
class GlobalSignalCarrier;
class NetworkTraversalManager;

namespace qv_test {

// The singletons a networked game runs on, as the project's autoloads place
// them under the root, with the transport on loopback candidates.
struct NetworkAutoloads {
	GlobalSignalCarrier *carrier = nullptr;
	GameSessionData *session = nullptr;
	NetworkTraversalManager *traversal = nullptr;
	GameSyncCoordinator *coordinator = nullptr;
};

// Registers their classes, adds them to the root in the project's order and
// fills the session with the local and the remote player (the local one owns
// the lobby when p_local_is_owner).
NetworkAutoloads add_network_autoloads(godot::Window *p_root, int64_t p_local_id, int64_t p_remote_id,
		bool p_local_is_owner);

} // namespace qv_test
