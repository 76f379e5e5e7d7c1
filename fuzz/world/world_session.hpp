#pragma once

#include "offline_ice_manager.hpp"

#include "game_world.hpp"

#include "multiplayer/network_message_observer.hpp"

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>

#include <standin/engine_host.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace godot {
class Node;
}
class FunctionalGameMessageBus;
class GameSessionData;
class GameSyncCoordinator;
class GlobalSignalCarrier;
class RomanSoldierManager;

// The local player's peer in a game of two: the stand-in engine with the
// networked singletons under the root (on a transport without a network) and
// both players in the session, made once per process; then, game after game,
// the game world and both soldiers wired as the game screen wires them.
// Datagrams from the remote player take the coordinator's own path: its
// incoming thread verifies them and hands them to the observers, whose queues
// the frames drain.
class WorldSession {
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
	GlobalSignalCarrier *carrier_ = nullptr;
	GameSessionData *session_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	OfflineICEManager *ice_ = nullptr;
	godot::Node *disconnect_watch_ = nullptr;
	SentinelObserver sentinel_;
	uint64_t sentinels_sent_ = 0;
	uint64_t outgoing_sentinels_ = 0;
	std::vector<uint8_t> sentinel_datagram_;
	int32_t root_children_ = 0;
	// The game's scenes, loaded once: each game would load them again once
	// the last one of the game before let go of them.
	std::vector<godot::Ref<godot::Resource>> scenes_;

	std::unique_ptr<RomanSoldierManager> soldiers_;
	std::unique_ptr<FunctionalGameMessageBus> bus_;
	qv_test::GameWorld world_;
	uint64_t local_soldier_id_ = 0;

	// Returns once everything queued for sending so far went out.
	void flush_outgoing();

public:
	// The frames run after each datagram: the managers drain a few messages
	// a frame.
	static constexpr int FRAMES_PER_DATAGRAM = 2;

	WorldSession();
	~WorldSession();
	WorldSession(const WorldSession &) = delete;
	WorldSession &operator=(const WorldSession &) = delete;

	// The game screen's part: the world, the registrations and one soldier
	// per player.
	void start_game();
	// One datagram from the remote player; returns once the incoming thread
	// has handed it on, then runs the frames.
	void receive(std::span<const uint8_t> p_datagram);
	void run_frames(int p_count);
	// As the game screen leaves: registrations, world and soldiers go; returns
	// once everything they sent is out, so that a game leaves nothing behind.
	void end_game();

	const qv_test::GameWorld &world() const { return world_; }
	const RomanSoldierManager &soldiers() const { return *soldiers_; }
	uint64_t local_soldier_id() const { return local_soldier_id_; }
	// "signal_player_disconnected" emissions this game; the game screen ends
	// the game on a disconnection of the lobby owner, and the local player's
	// own would remove its soldier.
	std::vector<int64_t> disconnections() const;
	// The nodes under the root beyond the singletons.
	int32_t extra_root_children() const;
	// What the engine printed since the last call.
	std::vector<std::string> take_engine_messages();
};
