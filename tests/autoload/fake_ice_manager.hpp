#pragma once

#include "multiplayer/juice/ice_manager.hpp"

#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace qv_test {

// An ICE transport without a network: it keeps what is broadcast, knows the
// streams it was told are connected (player and stream id), and lets a test
// raise the transport's callbacks as an agent's thread would.
class FakeICEManager : public ICEManager {
	mutable std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<std::string> broadcasts_;
	std::set<std::pair<int64_t, int64_t>> streams_;

public:
	using ICEManager::ICEManager;

	bool static_init() override { return true; }
	bool create_stream(const ICEOptions &p_options) override;
	void stop() override;
	void static_close() override {}
	std::optional<std::string> get_ice_sdp_string(int64_t) const override { return std::nullopt; }
	std::optional<int64_t> get_stream_id(int64_t p_player_id) const override;
	bool connect_ice_player(int64_t, const char *) override { return true; }
	bool broadcast(const uint8_t *p_bytes, uint32_t p_size) override;
	bool disconnect_player(int64_t p_player_id) override;
	bool disconnect_stream(int64_t p_player_id, int64_t p_stream_id) override;

	void add_stream(int64_t p_player_id, int64_t p_stream_id);
	std::vector<std::string> broadcasts() const;
	// Waits (bounded) until at least p_count datagrams went out.
	bool wait_broadcasts(size_t p_count, std::chrono::milliseconds p_timeout = std::chrono::seconds(5));
};

} // namespace qv_test
