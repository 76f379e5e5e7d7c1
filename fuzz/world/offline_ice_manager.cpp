/*
 * Answers the transport calls from a map of player to stream id, guarded by one mutex that also
 * covers the sentinel and its count. A broadcast succeeds when at least one stream exists, and one
 * equal to the sentinel wakes wait_sentinels. The sentinel has to be set before it is sent, or
 * that broadcast is not counted.
 */
#include "offline_ice_manager.hpp"

#include <algorithm>
#include <chrono>

bool OfflineICEManager::create_stream(const ICEOptions &p_options) {
	add_stream(p_options.player_id, p_options.stream_id);
	return true;
}

void OfflineICEManager::stop() {
	std::lock_guard<std::mutex> lock(mutex_);
	streams_.clear();
}

std::optional<int64_t> OfflineICEManager::get_stream_id(int64_t p_player_id) const {
	std::lock_guard<std::mutex> lock(mutex_);
	const auto found = streams_.find(p_player_id);
	if (found == streams_.end()) {
		return std::nullopt;
	}
	return found->second;
}

bool OfflineICEManager::broadcast(const uint8_t *p_bytes, uint32_t p_size) {
	// The coordinator's outgoing thread; waited for on the fuzzer's thread.
	broadcasts_.fetch_add(1);
	std::lock_guard<std::mutex> lock(mutex_);
	if (p_size == sentinel_.size() && std::equal(sentinel_.begin(), sentinel_.end(), p_bytes)) {
		++sentinels_;
		sentinel_sent_.notify_all();
	}
	return !streams_.empty();
}

void OfflineICEManager::set_sentinel(std::span<const uint8_t> p_datagram) {
	std::lock_guard<std::mutex> lock(mutex_);
	sentinel_.assign(p_datagram.begin(), p_datagram.end());
}

bool OfflineICEManager::wait_sentinels(uint64_t p_count) {
	std::unique_lock<std::mutex> lock(mutex_);
	// The count is a running total that is never reset, so callers pass the total they expect.
	// Sentinels sent before the wait count too; a timeout gives false.
	return sentinel_sent_.wait_for(lock, std::chrono::seconds(10), [&] { return sentinels_ >= p_count; });
}

bool OfflineICEManager::disconnect_player(int64_t p_player_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	return streams_.erase(p_player_id) != 0;
}

bool OfflineICEManager::disconnect_stream(int64_t p_player_id, int64_t p_stream_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	const auto found = streams_.find(p_player_id);
	// A request naming an older stream must not remove the one that replaced it.
	if (found == streams_.end() || found->second != p_stream_id) {
		return false;
	}
	streams_.erase(found);
	return true;
}

void OfflineICEManager::add_stream(int64_t p_player_id, int64_t p_stream_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	streams_[p_player_id] = p_stream_id;
}

void OfflineICEManager::deliver(int64_t p_player_id, std::span<const uint8_t> p_datagram) const {
	// The lock is released before on_message runs, so the handler can call back into this manager
	// without a deadlock.
	on_message(p_player_id, get_stream_id(p_player_id).value_or(0), p_datagram);
}
