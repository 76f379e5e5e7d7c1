#pragma once

#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"

#include <memory>

// The hub that sends outgoing events to the peers and dispatches the verified
// incoming messages (the game sync coordinator).
class NetworkMessageGateway {
public:
	virtual ~NetworkMessageGateway() = default;

	// Dispatches one verified message; on the coordinator's incoming thread.
	virtual void receive_nat_message(IncomingMessage &&p_message) = 0;
	// Queues one event for sending, or destroys it; callable from any thread.
	virtual void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) = 0;
};
