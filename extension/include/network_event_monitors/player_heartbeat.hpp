#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

// The heartbeat monitor's record of one remote player. Every field is atomic
// (sequentially consistent), because the main thread's ticks and the sync
// coordinator's incoming thread both read and write it. Copying loads each
// field and stores it into the new record, so that records can live in a
// concurrent map.
class PlayerHeartbeat {
	std::atomic<bool> received_heartbeat_{ true };
	// The player's own heartbeat (the one this peer echoes) arrived since the
	// last check: the player is not silent, even when the echoes of this
	// peer's heartbeats are lost on the way.
	std::atomic<bool> heard_from_player_{ false };
	std::atomic<bool> player_connected_{ true };
	std::atomic<int64_t> latency_{ 0 };
	std::atomic<uint8_t> missed_heartbeat_count_{ 0 };
	// When the next echo of the player's own heartbeat is due, in steady
	// milliseconds: echoes keep to one per heartbeat interval, with one
	// interval of slack for heartbeats that arrive unevenly.
	std::atomic<int64_t> next_echo_ms_{ std::numeric_limits<int64_t>::min() };
	// Whether another peer's report of this player's loss was acted on, and
	// whether one that this peer found false was logged.
	std::atomic<bool> loss_reported_{ false };
	std::atomic<bool> false_report_logged_{ false };

public:
	PlayerHeartbeat() = default;
	PlayerHeartbeat(const PlayerHeartbeat &p_other);
	PlayerHeartbeat &operator=(const PlayerHeartbeat &p_other);

	bool is_received_heartbeat() const { return received_heartbeat_.load(); }
	void set_received_heartbeat(bool p_received) { received_heartbeat_.store(p_received); }
	// Uses the echo up: returns whether one came since the last call and
	// clears the flag in the same atomic step, so that an echo stored in
	// between is never lost.
	bool take_received_heartbeat() { return received_heartbeat_.exchange(false); }

	bool is_heard_from_player() const { return heard_from_player_.load(); }
	void set_heard_from_player(bool p_heard) { heard_from_player_.store(p_heard); }
	// Uses the player's own heartbeat up, as take_received_heartbeat does the
	// echo.
	bool take_heard_from_player() { return heard_from_player_.exchange(false); }

	bool is_player_connected() const { return player_connected_.load(); }
	void set_player_connected(bool p_connected) { player_connected_.store(p_connected); }

	int64_t get_latency() const { return latency_.load(); }
	void set_latency(int64_t p_latency) { latency_.store(p_latency); }

	uint8_t get_missed_heartbeat_count() const { return missed_heartbeat_count_.load(); }
	void set_missed_heartbeat_count(uint8_t p_count) { missed_heartbeat_count_.store(p_count); }
	// Adds one (255 wraps to 0) and returns the new count.
	uint8_t increment_missed_heartbeat_count() { return static_cast<uint8_t>(missed_heartbeat_count_.fetch_add(1) + 1); }

	// Whether the player's own heartbeat, arriving at p_now_ms, may be echoed:
	// at most one echo per p_interval_ms on average, two in a row at most.
	bool take_echo_allowance(int64_t p_now_ms, int64_t p_interval_ms);
	// True the first time only: a report of the player's loss is passed on
	// once.
	bool take_loss_report() { return !loss_reported_.exchange(true); }
	// True the first time only: a false report about the player is logged
	// once.
	bool take_false_report_log() { return !false_report_logged_.exchange(true); }
};
