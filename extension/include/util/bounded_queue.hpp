#pragma once

#include "util/scalable_memory.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

// A concurrent first-in, first-out queue bounded by count: a push beyond the
// capacity drops the oldest items and counts them, so that a producer
// faster than the consumer costs neither memory nor time without bound. Any
// number of producers and consumers; the concurrent queue is the only
// synchronisation.
template <typename T>
class BoundedQueue {
	ConcurrentQueue<T> items_;
	size_t capacity_;
	// Items in the queue or about to enter it: never below the queue's
	// length, and at most the number of pushes under way above the capacity
	// once they have trimmed.
	std::atomic<size_t> queued_{ 0 };
	std::atomic<uint64_t> dropped_{ 0 };

public:
	explicit BoundedQueue(size_t p_capacity) :
			capacity_(p_capacity > 0 ? p_capacity : 1) {}

	// Queues the item, then drops the oldest ones while the queue holds more
	// than its capacity; returns how many it dropped.
	size_t push(T &&p_item) {
		// Counted before it can be popped, so the count is never below the
		// queue's length.
		const size_t queued = queued_.fetch_add(1) + 1;
		items_.push(std::move(p_item));
		size_t dropped = 0;
		if (queued > capacity_) {
			T oldest;
			while (queued_.load() > capacity_ && items_.try_pop(oldest)) {
				queued_.fetch_sub(1);
				++dropped;
			}
			dropped_.fetch_add(dropped);
		}
		return dropped;
	}

	// The oldest item into r_item; false, leaving it as it was, when empty.
	bool try_pop(T &r_item) {
		if (!items_.try_pop(r_item)) {
			return false;
		}
		queued_.fetch_sub(1);
		return true;
	}

	size_t capacity() const { return capacity_; }
	// Items dropped so far because the queue was full.
	uint64_t dropped() const { return dropped_.load(); }
};
