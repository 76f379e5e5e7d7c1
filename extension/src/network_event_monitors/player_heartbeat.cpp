/*
 * Copies a heartbeat record field by field, since atomic members cannot be copied by default. Each
 * load is atomic but the four together are not, so a concurrent writer can leave a mixture of old
 * and new values.
 */
#include "network_event_monitors/player_heartbeat.hpp"

PlayerHeartbeat::PlayerHeartbeat(const PlayerHeartbeat &p_other) :
		received_heartbeat_(p_other.received_heartbeat_.load()),
		player_connected_(p_other.player_connected_.load()),
		latency_(p_other.latency_.load()),
		missed_heartbeat_count_(p_other.missed_heartbeat_count_.load()) {}

PlayerHeartbeat &PlayerHeartbeat::operator=(const PlayerHeartbeat &p_other) {
	received_heartbeat_.store(p_other.received_heartbeat_.load());
	player_connected_.store(p_other.player_connected_.load());
	latency_.store(p_other.latency_.load());
	missed_heartbeat_count_.store(p_other.missed_heartbeat_count_.load());
	return *this;
}
