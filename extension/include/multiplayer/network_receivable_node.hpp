#pragma once

#include "multiplayer/incoming_message.hpp"

#include "util/peer_warnings.hpp"
#include "util/scalable_memory.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

// A per-node queue that carries messages from the sync coordinator's incoming
// thread (the one producer) to the main thread (the one consumer). The
// concurrent queue is the only synchronisation; the current message belongs
// to the consumer.
//
// The queue is bounded: when a peer sends faster than the node applies, the
// producer drops the oldest messages beyond the capacity and counts them, so
// that a flood costs neither memory nor frame time without bound.
class NetworkReceivableNode {
	ConcurrentQueue<IncomingMessage> network_events_;
	IncomingMessage current_network_event_;
	size_t capacity_;
	// Messages in the queue or about to enter it: never below the queue's
	// length, and at most one above the capacity once the producer trimmed.
	std::atomic<size_t> queued_{ 0 };
	std::atomic<uint64_t> dropped_{ 0 };
	PeerWarnings warnings_;

public:
	// Messages a node keeps waiting by default: far more than a frame brings
	// from every peer of a game.
	static constexpr size_t DEFAULT_QUEUE_CAPACITY = 512;

	explicit NetworkReceivableNode(size_t p_capacity = DEFAULT_QUEUE_CAPACITY) :
			capacity_(p_capacity > 0 ? p_capacity : 1) {}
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
		// Counted before it can be popped, so the count is never below the
		// queue's length.
		const size_t queued = queued_.fetch_add(1) + 1;
		network_events_.push(std::move(p_message));
		size_t dropped = 0;
		if (queued > capacity_) {
			IncomingMessage oldest;
			while (queued_.load() > capacity_ && network_events_.try_pop(oldest)) {
				queued_.fetch_sub(1);
				++dropped;
			}
			dropped_.fetch_add(dropped);
		}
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
		if (!network_events_.try_pop(current_network_event_)) {
			return false;
		}
		queued_.fetch_sub(1);
		return true;
	}
	const IncomingMessage &get_next_network_event() const { return current_network_event_; }

	size_t get_network_queue_capacity() const { return capacity_; }
	// Any thread: messages dropped so far because the queue was full.
	uint64_t get_dropped_network_events() const { return dropped_.load(); }
};
