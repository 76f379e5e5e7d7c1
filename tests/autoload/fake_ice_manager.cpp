#include "fake_ice_manager.hpp"

#include <algorithm>

namespace qv_test {

FakeICEManager::FakeICEManager(const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
		const ICEMessageCallback &p_message) :
		ICEManager(p_gathering, p_state, p_message), gathering_(p_gathering), state_(p_state), message_(p_message) {}

bool FakeICEManager::create_stream(const ICEOptions &p_options) {
	add_player(p_options.player_id);
	return true;
}

void FakeICEManager::stop() {
	std::lock_guard<std::mutex> lock(mutex_);
	players_.clear();
}

bool FakeICEManager::broadcast(const uint8_t *p_bytes, uint32_t p_size) {
	std::lock_guard<std::mutex> lock(mutex_);
	broadcasts_.emplace_back(reinterpret_cast<const char *>(p_bytes), p_size);
	changed_.notify_all();
	return !players_.empty();
}

bool FakeICEManager::disconnect_player(int64_t p_player_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	return players_.erase(p_player_id) != 0;
}

void FakeICEManager::add_player(int64_t p_player_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	players_.insert(p_player_id);
}

std::vector<std::string> FakeICEManager::broadcasts() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return broadcasts_;
}

bool FakeICEManager::wait_broadcasts_of(const std::string &p_datagram, size_t p_count, std::chrono::milliseconds p_timeout) {
	std::unique_lock<std::mutex> lock(mutex_);
	return changed_.wait_for(lock, p_timeout, [&] {
		return static_cast<size_t>(std::count(broadcasts_.begin(), broadcasts_.end(), p_datagram)) >= p_count;
	});
}

std::array<bool, 3> FakeICEManager::functions_set() const {
	return { gathering_.is_set(), state_.is_set(), message_.is_set() };
}

} // namespace qv_test
