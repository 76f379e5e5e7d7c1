#pragma once

#include "multiplayer/juice/ice_manager.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// An ICE transport without a network that keeps nothing: broadcasts are only
// counted (the fuzzer sends for hours), those of one sentinel datagram apart;
// each remote player has the one stream it was given, and a datagram is
// handed to the owner's message function as an agent's thread hands it over.
class OfflineICEManager : public ICEManager {
	mutable std::mutex mutex_;
	std::condition_variable sentinel_sent_;
	std::unordered_map<int64_t, int64_t> streams_;
	std::vector<uint8_t> sentinel_;
	uint64_t sentinels_ = 0;
	std::atomic<uint64_t> broadcasts_ = 0;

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
	// A datagram from the player, on its stream (or stream 0 without one).
	void deliver(int64_t p_player_id, std::span<const uint8_t> p_datagram) const;
	uint64_t broadcasts() const { return broadcasts_.load(); }
	void set_sentinel(std::span<const uint8_t> p_datagram);
	// Waits (at most 10 seconds) until the sentinel went out p_count times.
	bool wait_sentinels(uint64_t p_count);
};
