#pragma once

#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"
#include "multiplayer/juice/ice_connection_state.hpp"
#include "multiplayer/message_traffic.hpp"
#include "multiplayer/network_message_gateway.hpp"
#include "multiplayer/network_message_observer.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "util/bounded_queue.hpp"
#include "util/peer_warnings.hpp"
#include "util/semaphore.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/timer.hpp>

#include <flatbuffers/flatbuffers.h>
#include <flatice_generated.h>
#include "util/scalable_memory.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>

class GameSessionData;
class GlobalSignalCarrier;
class NetworkTraversalManager;

// The in-game message hub at /root/GlobalGameSyncCoordinator. It polls the
// syncable nodes on its sync timer, serialises outgoing events and sends them
// to every peer on its outgoing thread, verifies received datagrams on its
// incoming thread and hands each to the observer of its type, and drops and
// announces players whose ICE connection failed.
class GameSyncCoordinator : public godot::Node, public NetworkMessageGateway {
	GDCLASS(GameSyncCoordinator, godot::Node)

	// Outgoing thread only.
	flatbuffers::FlatBufferBuilder builder_{ 1024 };
	// Main thread only.
	std::unordered_set<NetworkSyncableNode *> syncable_nodes_;
	// Registered nodes found with a serialisation frequency of 0, each logged
	// once; main thread only.
	std::unordered_set<const NetworkSyncableNode *> zero_frequency_nodes_;
	// Changed on the main thread, read on the incoming thread. The lock is
	// held while an observer is called, so that once unregister_observer has
	// returned the observer is not called again.
	std::unordered_map<flatice::GAME_MESSAGE_TYPE, NetworkMessageObserver *> observers_;
	std::mutex observers_mutex_;

	// Pushed from any thread, popped by the outgoing thread; one post of the
	// semaphore per push.
	ConcurrentQueue<std::unique_ptr<game_events::GameEvent>> outgoing_queue_;
	std::unique_ptr<Semaphore> outgoing_semaphore_;
	std::unique_ptr<std::thread> outgoing_thread_;
	// Pushed from the ICE agents' threads, popped by the incoming thread,
	// which drains it and sleeps on the semaphore only once it is empty. The
	// thread raises the idle flag before it sleeps, and a push posts the
	// semaphore only when it takes the flag down, so a flood costs no wake-up
	// per datagram. A post that finds nothing (a wake for shutdown) is
	// shrugged off. The flag is guarded by its mutex.
	BoundedQueue<IncomingMessage> incoming_queue_{ INCOMING_QUEUE_CAPACITY };
	std::unique_ptr<Semaphore> incoming_semaphore_;
	std::mutex incoming_idle_mutex_;
	bool incoming_idle_ = false;
	PeerWarnings incoming_warnings_;
	std::unique_ptr<std::thread> incoming_thread_;
	std::atomic<bool> running_{ true };
	// Counted on the outgoing thread, read on the main thread.
	MessageTraffic sent_traffic_;

	godot::Timer *sync_timer_ = nullptr;
	// Set on the main thread; read by the worker and ICE threads.
	std::atomic<NetworkTraversalManager *> traversal_manager_{ nullptr };
	uint64_t traversal_manager_id_ = 0;
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	std::atomic<GameSessionData *> session_data_{ nullptr };

	void broadcast_outgoing_messages_thread();
	void process_incoming_messages_thread();
	void wake_threads();
	// Clears the ICE handlers of this coordinator that are still installed.
	void release_ice_callbacks();

	// The ICE handlers, on the agents' threads.
	void unsafe_ice_candidate_gathering_complete(bool p_ok);
	void unsafe_ice_candidate_state_changed(int64_t p_player_id, int64_t p_stream_id, ICEConnectionState p_state);
	void unsafe_ice_message(int64_t p_player_id, int64_t p_stream_id, std::span<const uint8_t> p_bytes);

protected:
	static void _bind_methods();

public:
	static constexpr const char *SYNC_TIMER_NAME = "MultiplayerSyncTimer";
	static constexpr double SYNC_PERIOD = 0.05;
	// Datagrams waiting for the incoming thread at most: seconds of a game's
	// traffic. Past it the oldest are dropped.
	static constexpr size_t INCOMING_QUEUE_CAPACITY = 2048;

	GameSyncCoordinator();
	~GameSyncCoordinator() override;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// Main thread.
	void register_sync(NetworkSyncableNode *p_node);
	void unregister_sync(NetworkSyncableNode *p_node);
	void register_observer(NetworkMessageObserver *p_observer);
	void register_observer(NetworkMessageObserver &p_observer) { register_observer(&p_observer); }
	void unregister_observer(NetworkMessageObserver *p_observer);
	void unregister_observer(NetworkMessageObserver &p_observer) { unregister_observer(&p_observer); }

	// Any thread: queued only while the game is online; null and NoEvent are
	// never queued.
	void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) override;
	// The audio capture thread: always queued.
	void send_voice_message(std::unique_ptr<game_events::VoiceMessageEvent> p_event);
	// The incoming thread.
	void receive_nat_message(IncomingMessage &&p_message) override;

	void reclaim_ice_callbacks();
	void start_multiplayer_services();
	void queue_outgoing_game_events_from_syncable_nodes();
	void emit_player_disconnected_signal(int64_t p_player_id);
	// What the outgoing thread has handed to the transport so far, by type.
	MessageTraffic::Counts get_sent_traffic() const { return sent_traffic_.snapshot(); }
	// Any thread: datagrams dropped so far because the incoming queue was full.
	uint64_t get_dropped_incoming_messages() const { return incoming_queue_.dropped(); }
	// Drains both queues; only while the worker threads are not running.
	void clear_messages();
	void reset();
};
