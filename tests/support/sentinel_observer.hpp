#pragma once

#include "multiplayer/network_message_observer.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace qv_test {

// Counts the messages of one type, which a test delivers only as sentinels
// behind what it tests: the coordinator's incoming queue is first in, first
// out with one consumer, so once a sentinel has arrived, so has everything
// delivered before it. Called on the incoming thread, waited for on the
// test's; the optional action runs on the incoming thread at each arrival.
class SentinelObserver : public NetworkMessageObserver {
public:
	explicit SentinelObserver(flatice::GAME_MESSAGE_TYPE p_type = flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED,
			std::function<void()> p_on_arrival = {}) :
			type_(p_type), on_arrival_(std::move(p_on_arrival)) {}

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override { return { type_ }; }

	void unsafe_process_network_event(IncomingMessage &&) override {
		std::lock_guard lock(mutex_);
		++count_;
		if (on_arrival_) {
			on_arrival_();
		}
		arrived_.notify_all();
	}

	// Waits (bounded) until at least that many sentinels arrived.
	bool wait(size_t p_count, std::chrono::milliseconds p_timeout = std::chrono::seconds(10)) {
		std::unique_lock lock(mutex_);
		return arrived_.wait_for(lock, p_timeout, [&] { return count_ >= p_count; });
	}

private:
	const flatice::GAME_MESSAGE_TYPE type_;
	const std::function<void()> on_arrival_;
	std::mutex mutex_;
	std::condition_variable arrived_;
	size_t count_ = 0;
};

} // namespace qv_test
