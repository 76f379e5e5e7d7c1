#pragma once

#include "multiplayer/incoming_message.hpp"

#include "util/bounded_queue.hpp"
#include "util/peer_warnings.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

// A per-node queue that carries messages from the sync coordinator's incoming
// thread (the one producer) to the main thread (the one consumer). The
// bounded queue is the only synchronisation; the current message belongs to
// the consumer.
//
// The queue is bounded: when a peer sends faster than the node applies, the
// producer drops the oldest messages beyond the capacity and counts them, so
// that a flood costs neither memory nor frame time without bound.
class NetworkReceivableNode {
	BoundedQueue<IncomingMessage> network_events_;
	IncomingMessage current_network_event_;
	PeerWarnings warnings_;

public:
	// Messages a node keeps waiting by default: far more than a frame brings
	// from every peer of a game.
	static constexpr size_t DEFAULT_QUEUE_CAPACITY = 512;

	explicit NetworkReceivableNode(size_t p_capacity = DEFAULT_QUEUE_CAPACITY) :
			network_events_(p_capacity) {}
	virtual ~NetworkReceivableNode() = default;

	// Drains and applies the queued messages; main thread, from the owner's
	// per-frame processing.
	virtual void process_network_events(double p_delta) = 0;

	// Incoming thread. Queues the message, then drops the oldest ones while
	// the queue holds more than its capacity; returns how many it dropped.
	// The sender of a message that made room is warned about, about once a
	// second.
	size_t queue_networking_event(IncomingMessage &&p_message) {
		const int64_t sender_id = p_message.get_player_id();
		const size_t dropped = network_events_.push(std::move(p_message));
		if (dropped > 0) {
			QV_PEER_WARN(warnings_, sender_id, "queue full",
					"Dropped the {} oldest messages waiting to be applied: player {} sends faster than they are applied",
					dropped, sender_id);
		}
		return dropped;
	}
	// Main thread. Moves the oldest queued message into the current one; false,
	// leaving the current one as it was, when the queue is empty.
	bool pop_network_event() {
		return network_events_.try_pop(current_network_event_);
	}
	const IncomingMessage &get_next_network_event() const { return current_network_event_; }

	size_t get_network_queue_capacity() const { return network_events_.capacity(); }
	// Any thread: messages dropped so far because the queue was full.
	uint64_t get_dropped_network_events() const { return network_events_.dropped(); }
};
