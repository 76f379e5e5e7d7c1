#pragma once

#include "multiplayer/game_events.hpp"
#include "multiplayer/network_message_gateway.hpp"

#include <cstdint>
#include <memory>

// An object whose state or events are sent to the peers. It sends nothing
// until the sync coordinator has registered it and so set its gateway.
class NetworkSyncableNode {
	NetworkMessageGateway *gateway_ = nullptr;

public:
	virtual ~NetworkSyncableNode() = default;

	// Send every n-th time the coordinator visits the node; never 0.
	virtual uint32_t get_serialisation_frequency() const { return 1; }
	// The event that carries this node's state; none by default.
	virtual std::unique_ptr<game_events::GameEvent> serialise_state() const { return nullptr; }
	// Whether this peer owns the node's state and should send it.
	virtual bool is_serialisation_enabled_for_this_instance() const = 0;

	void set_network_message_gateway(NetworkMessageGateway *p_gateway) { gateway_ = p_gateway; }

	// Hands the event to the gateway; without a gateway the event is
	// discarded. Main thread (the heartbeat monitor also replies from the
	// coordinator's incoming thread; the gateway accepts any thread).
	void broadcast_event(std::unique_ptr<game_events::GameEvent> p_event) {
		if (gateway_ != nullptr) {
			gateway_->send_nat_message(std::move(p_event));
		}
	}
};
