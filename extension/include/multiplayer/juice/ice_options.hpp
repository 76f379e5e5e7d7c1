#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parameters of one ICE stream towards one remote player.
struct ICEOptions {
	struct TurnServer {
		std::string host;
		uint16_t port = 0;
		std::string username;
		std::string password; // never logged
	};

	// The ICE request id the Sync service chose for this negotiation.
	int64_t stream_id = 0;
	// The remote player this stream connects to.
	int64_t player_id = 0;
	std::string stun_host;
	uint16_t stun_port = 0;
	// Offered to the agent in this order.
	std::vector<TurnServer> turn_servers;
	// The local player. The ICE role does not depend on it: every agent
	// starts controlling, as a libjuice agent that gathers first does.
	int64_t local_player_id = 0;
};
