/*
 * Copies a player's heartbeat record and rations the echoes sent for it; the fields are atomics,
 * which have no copy of their own, so each is loaded and stored singly and the copy is not one
 * snapshot of the whole record.
 */
#include "network_event_monitors/player_heartbeat.hpp"

#include <algorithm>

PlayerHeartbeat::PlayerHeartbeat(const PlayerHeartbeat &p_other) :
		received_heartbeat_(p_other.received_heartbeat_.load()),
		heard_from_player_(p_other.heard_from_player_.load()),
		player_connected_(p_other.player_connected_.load()),
		latency_(p_other.latency_.load()),
		missed_heartbeat_count_(p_other.missed_heartbeat_count_.load()),
		next_echo_ms_(p_other.next_echo_ms_.load()),
		loss_reported_(p_other.loss_reported_.load()),
		false_report_logged_(p_other.false_report_logged_.load()) {}

PlayerHeartbeat &PlayerHeartbeat::operator=(const PlayerHeartbeat &p_other) {
	received_heartbeat_.store(p_other.received_heartbeat_.load());
	heard_from_player_.store(p_other.heard_from_player_.load());
	player_connected_.store(p_other.player_connected_.load());
	latency_.store(p_other.latency_.load());
	missed_heartbeat_count_.store(p_other.missed_heartbeat_count_.load());
	next_echo_ms_.store(p_other.next_echo_ms_.load());
	loss_reported_.store(p_other.loss_reported_.load());
	false_report_logged_.store(p_other.false_report_logged_.load());
	return *this;
}

// With an interval of 1000, now at 5000 and the due time at its minimum, the first call sets 6000,
// the second 7000, and a third is refused because 6000 > 5000.
bool PlayerHeartbeat::take_echo_allowance(int64_t p_now_ms, int64_t p_interval_ms) {
	// The time each echo is due moves on by one interval per echo; an echo is
	// allowed while it is due at most one interval from now.
	int64_t due = next_echo_ms_.load();
	while (true) {
		// The minimum is tested first, since subtracting the interval from it would overflow.
		if (due != std::numeric_limits<int64_t>::min() && due - p_interval_ms > p_now_ms) {
			return false;
		}
		const int64_t next = std::max(due, p_now_ms) + p_interval_ms;
		// A failed exchange reloads due, so the allowance is judged again on the value another
		// thread stored.
		if (next_echo_ms_.compare_exchange_weak(due, next)) {
			return true;
		}
	}
}
