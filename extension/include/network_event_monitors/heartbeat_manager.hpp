#pragma once

#include "multiplayer/incoming_message.hpp"
#include "multiplayer/network_message_observer.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "network_event_monitors/player_heartbeat.hpp"
#include "util/peer_warnings.hpp"
#include "util/scalable_memory.hpp"

#include <godot_cpp/classes/node.hpp>

#include <flatice_generated.h>
// At -O2 GCC 12 takes the map's list head, a smaller node than the value
// nodes, for an out-of-bounds access when it inlines the nodes' destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <oneapi/tbb/concurrent_unordered_map.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

namespace godot {
class Label;
class Timer;
} // namespace godot

class GameMessageBus;
class GameSessionData;
class GlobalSignalCarrier;
class NetworkTraversalManager;

// The game screen's child "HeartbeatManager". In an online game it sends a
// heartbeat on every tick of its "HeartbeatTimer", echoes the other players'
// heartbeats, shows the average latency in "LatencyLabel" and declares a
// player disconnected after four checks in a row without hearing from them
// (neither an echo nor a heartbeat of their own). A
// disconnection found here or reported by another peer is emitted as
// "signal_player_disconnected" on /root/SignalCarrier, on the main thread.
// Messages are handled on the sync coordinator's incoming thread; the
// records they touch are atomic.
//
// Whatever peers send, a player's own heartbeats are echoed at most once per
// heartbeat interval, and another peer's report of a player's loss is acted
// on only when this peer's own checks have missed that player too, or it has
// no stream to them: one peer cannot end the others' game.
class HeartbeatManager : public godot::Node, public NetworkSyncableNode, public NetworkMessageObserver {
	GDCLASS(HeartbeatManager, godot::Node)

	// The same allocator as the concurrent queues, so that ThreadSanitizer
	// builds can follow the records' memory.
	using HeartbeatMap = tbb::concurrent_unordered_map<int64_t, PlayerHeartbeat, std::hash<int64_t>,
			std::equal_to<int64_t>, QueueAllocator<std::pair<const int64_t, PlayerHeartbeat>>>;

	GameMessageBus *message_bus_ = nullptr;
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	// Set in _ready on the main thread, read on the incoming thread.
	std::atomic<GameSessionData *> game_state_{ nullptr };
	// Set in _ready on the main thread, read on the incoming thread: whether
	// this peer still has a stream to a player reported lost.
	std::atomic<const NetworkTraversalManager *> traversal_manager_{ nullptr };
	// The timer's period in milliseconds, which spaces the echoes.
	std::atomic<int64_t> heartbeat_interval_ms_{ DEFAULT_HEARTBEAT_INTERVAL_MS };
	PeerWarnings peer_warnings_;
	godot::Label *latency_label_ = nullptr;
	godot::Timer *heartbeat_timer_ = nullptr;
	// Filled once in _ready and never changed in structure afterwards, so
	// lookups (incoming thread) and the ticks' iteration (main thread) need
	// no lock.
	HeartbeatMap heartbeats_;

	int64_t get_local_player_id() const;
	// On the incoming thread, when the player was heard (an echo or a
	// heartbeat of their own): the count of missed checks starts again.
	static void note_heard(int64_t p_player_id, PlayerHeartbeat &p_record);
	// Whether this peer has itself lost the player: declared or dropped,
	// not heard at the last REPORT_MISSED_LIMIT checks, or no stream to them.
	bool is_missing(int64_t p_player_id, const PlayerHeartbeat &p_record) const;

protected:
	static void _bind_methods();

public:
	static constexpr const char *HEARTBEAT_TIMER_NAME = "HeartbeatTimer";
	static constexpr const char *LATENCY_LABEL_NAME = "LatencyLabel";
	// Checks in a row without hearing from a player after which they are
	// disconnected.
	static constexpr uint8_t MISSED_HEARTBEAT_LIMIT = 4;
	// Checks in a row without hearing from a player after which another
	// peer's report of their loss is believed. One is not enough: on a link
	// that loses datagrams, or while the games start, a single check misses
	// a player now and then, and a forger who reports without end would
	// meet that moment.
	static constexpr uint8_t REPORT_MISSED_LIMIT = 2;
	// The echo spacing when the scene gives the timer no period.
	static constexpr int64_t DEFAULT_HEARTBEAT_INTERVAL_MS = 500;
	// A measured latency is kept within 0 and this, whatever timestamp an
	// echo carries, so that neither it nor the sum over every player can
	// overflow.
	static constexpr int64_t MAX_LATENCY_MS = std::numeric_limits<int32_t>::max();

	HeartbeatManager() = default;
	~HeartbeatManager() override = default;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// The timer's handler: one heartbeat, the average, the disconnect check.
	void on_heartbeat_timer_timeout();
	// Main thread, reached by deferred calls.
	void emit_player_disconnected_signal(int64_t p_player_id);
	// The game screen dropped the player: its record no longer counts.
	void player_disconnected(int64_t p_player_id);

	void initialise_player_latencies();
	void start_heartbeat_timer();
	void update_latency_label(int64_t p_milliseconds);
	void update_latency_label_with_average_ping();
	void check_player_disconnects();

	// Milliseconds since the Unix epoch by the system clock.
	static int64_t get_current_timestamp();
	// The time from p_sent_ms to p_now_ms, kept within 0 and MAX_LATENCY_MS.
	static int64_t measure_latency(int64_t p_sent_ms, int64_t p_now_ms);

	void set_game_message_bus(GameMessageBus *p_message_bus) { message_bus_ = p_message_bus; }

	// NetworkSyncableNode: the monitor sends only through broadcast_event.
	bool is_serialisation_enabled_for_this_instance() const override { return false; }

	// NetworkMessageObserver, on the incoming thread.
	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
	void unsafe_process_network_event(IncomingMessage &&p_message) override;
	void process_heartbeat_event(int64_t p_sender_id, const flatice::Heartbeat *p_heartbeat);
	void process_player_disconnected_event(int64_t p_sender_id, const flatice::HeartbeatPlayerDisconnected *p_event);
};
