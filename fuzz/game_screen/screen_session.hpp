#pragma once

#include "offline_ice_manager.hpp"

#include "multiplayer/network_message_observer.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>

#include <standin/engine_host.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace godot {
class Node;
}
class GameScreen;
class GameSessionData;
class GameSyncCoordinator;

// The local player's peer in a game of two: the stand-in engine with the
// networked singletons and a Sync manager under the root (on a transport
// without a network), both players in the session, made once per process;
// then, game after game, a fresh game screen of the project as the current
// scene. Datagrams from the remote player take the coordinator's own path:
// its incoming thread verifies them and hands them to the observers, whose
// queues the frames drain.
class ScreenSession {
	// Counts the sentinels on the coordinator's incoming thread; waited for
	// on the fuzzer's thread.
	class SentinelObserver : public NetworkMessageObserver {
		std::mutex mutex_;
		std::condition_variable arrived_;
		uint64_t count_ = 0;

	public:
		std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
		void unsafe_process_network_event(IncomingMessage &&p_message) override;
		bool wait(uint64_t p_count);
	};

	standin::EngineHost host_;
	GameSessionData *session_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	OfflineICEManager *ice_ = nullptr;
	SentinelObserver sentinel_;
	uint64_t sentinels_sent_ = 0;
	uint64_t outgoing_sentinels_ = 0;
	std::vector<uint8_t> sentinel_datagram_;
	int32_t root_children_ = 0;
	godot::Ref<godot::PackedScene> screen_scene_;
	// The scenes the game instantiates, loaded once: each game would load
	// them again once the last one of the game before let go of them.
	std::vector<godot::Ref<godot::Resource>> scenes_;
	GameScreen *screen_ = nullptr;

	void flush_outgoing();

public:
	static constexpr int FRAMES_PER_DATAGRAM = 2;

	ScreenSession();
	~ScreenSession();
	ScreenSession(const ScreenSession &) = delete;
	ScreenSession &operator=(const ScreenSession &) = delete;

	// A fresh game screen under the root, the current scene.
	void start_game();
	// One datagram from the remote player; returns once the incoming thread
	// has handed it on, then runs the frames.
	void receive(std::span<const uint8_t> p_datagram);
	void run_frames(int p_count);
	// Frees the screen and its soldiers and drains what they sent; returns
	// once nothing of the game is left.
	void end_game();

	// The first broken rule of a running game, if any: the local soldier in
	// the tree, the game not ending, the nodes under the bound.
	std::optional<std::string> find_broken_invariant() const;
	// The nodes under the root beyond the singletons.
	int32_t extra_root_children() const;
	int64_t node_count() const;
	std::vector<std::string> take_engine_messages();
};
