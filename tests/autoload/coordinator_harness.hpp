#pragma once

#include "fake_ice_manager.hpp"
#include "support/sentinel_observer.hpp"

#include "multiplayer/game_events.hpp"
#include "multiplayer/network_message_observer.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace godot {
class Window;
}
class GameSessionData;
class GameSyncCoordinator;
class GlobalSignalCarrier;
class NetworkTraversalManager;

namespace qv_test {

// The datagram an event serialises into.
std::string datagram_of(game_events::GameEvent &p_event);

// The singletons a networked game runs on, as the project's autoloads place
// them under the root, with a transport that has no network: datagrams are
// delivered as an ICE agent's thread delivers them, and what the
// coordinator's outgoing thread broadcasts is kept.
//
// Both of the coordinator's queues are first in, first out with one consumer
// each, so once a sentinel queued after some messages has been handled, so
// have they. The sentinels are voice messages, which no game object observes.
class CoordinatorHarness {
	// Counts the incoming sentinels.
	qv_test::SentinelObserver sentinel_{ flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE };
	size_t incoming_sentinels_ = 0;
	size_t outgoing_sentinels_ = 0;
	size_t broadcasts_seen_ = 0;
	uint64_t coordinator_id_ = 0;

public:
	GlobalSignalCarrier *carrier = nullptr;
	GameSessionData *session = nullptr;
	NetworkTraversalManager *traversal = nullptr;
	GameSyncCoordinator *coordinator = nullptr;
	FakeICEManager *ice = nullptr;

	// Registers the classes and adds the singletons to the root.
	explicit CoordinatorHarness(godot::Window *p_root);
	~CoordinatorHarness();
	CoordinatorHarness(const CoordinatorHarness &) = delete;
	CoordinatorHarness &operator=(const CoordinatorHarness &) = delete;

	// Fills the session with the local player (who owns the lobby) and the
	// remote ones, each with a connected stream.
	void add_players(int64_t p_local_id, std::initializer_list<int64_t> p_remote_ids);
	// One datagram from a remote player, as its ICE agent's thread hands it
	// over.
	void deliver(int64_t p_sender_id, const std::string &p_datagram);
	void deliver(int64_t p_sender_id, game_events::GameEvent &&p_event);
	// Returns once everything delivered so far went through the coordinator's
	// incoming thread.
	void flush_incoming();
	// What was broadcast since the last call, once everything queued so far
	// went out; the sentinels left out.
	std::vector<std::string> flush_outgoing();
};

} // namespace qv_test
