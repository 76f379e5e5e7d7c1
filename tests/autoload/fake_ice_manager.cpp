/*
 * Keeps streams and broadcast datagrams in memory under one mutex, so that one thread can record
 * sends while another waits for them or reads a copy. Streams are ordered pairs of player and
 * stream id, so a player can hold several at once and lose them one by one.
 */
#include "fake_ice_manager.hpp"

#include <cstdint>

namespace qv_test {

bool FakeICEManager::create_stream(const ICEOptions &p_options) {
	add_stream(p_options.player_id, p_options.stream_id);
	return true;
}

void FakeICEManager::stop() {
	std::lock_guard<std::mutex> lock(mutex_);
	streams_.clear();
}

bool FakeICEManager::broadcast(const uint8_t *p_bytes, uint32_t p_size) {
	std::lock_guard<std::mutex> lock(mutex_);
	broadcasts_.emplace_back(reinterpret_cast<const char *>(p_bytes), p_size);
	changed_.notify_all();
	// The datagram is kept even with no stream; only the result tells the caller that nobody was
	// there.
	return !streams_.empty();
}

std::optional<int64_t> FakeICEManager::get_stream_id(int64_t p_player_id) const {
	std::lock_guard<std::mutex> lock(mutex_);
	// INT64_MIN is the lowest stream id, so the search lands on the player's first pair: with {2,
	// 3} and {2, 4} stored, player 2 gives 3.
	const auto found = streams_.lower_bound({ p_player_id, INT64_MIN });
	if (found == streams_.end() || found->first != p_player_id) {
		return std::nullopt;
	}
	return found->second;
}

bool FakeICEManager::disconnect_player(int64_t p_player_id) {
	const std::optional<int64_t> stream_id = get_stream_id(p_player_id);
	return stream_id.has_value() && disconnect_stream(p_player_id, *stream_id);
}

bool FakeICEManager::disconnect_stream(int64_t p_player_id, int64_t p_stream_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	return streams_.erase({ p_player_id, p_stream_id }) != 0;
}

void FakeICEManager::add_stream(int64_t p_player_id, int64_t p_stream_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	streams_.insert({ p_player_id, p_stream_id });
}

std::vector<std::string> FakeICEManager::broadcasts() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return broadcasts_;
}

bool FakeICEManager::wait_broadcasts(size_t p_count, std::chrono::milliseconds p_timeout) {
	std::unique_lock<std::mutex> lock(mutex_);
	return changed_.wait_for(lock, p_timeout, [&] { return broadcasts_.size() >= p_count; });
}

} // namespace qv_test
