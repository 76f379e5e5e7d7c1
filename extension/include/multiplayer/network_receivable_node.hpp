#pragma once

#include "multiplayer/incoming_message.hpp"

#include "util/scalable_memory.hpp"

#include <utility>

// A per-node queue that carries messages from the sync coordinator's incoming
// thread (the one producer) to the main thread (the one consumer). The
// concurrent queue is the only synchronisation; the current message belongs
// to the consumer.
class NetworkReceivableNode {
	ConcurrentQueue<IncomingMessage> network_events_;
	IncomingMessage current_network_event_;

public:
	virtual ~NetworkReceivableNode() = default;

	// Drains and applies the queued messages; main thread, from the owner's
	// per-frame processing.
	virtual void process_network_events(double p_delta) = 0;

	// Incoming thread.
	void queue_networking_event(IncomingMessage &&p_message) { network_events_.push(std::move(p_message)); }
	// Main thread. Moves the oldest queued message into the current one; false,
	// leaving the current one as it was, when the queue is empty.
	bool pop_network_event() { return network_events_.try_pop(current_network_event_); }
	const IncomingMessage &get_next_network_event() const { return current_network_event_; }
};
