#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// What the transport keeps for one agent: which player and stream it serves,
// and its local description once gathering has ended.
class ICEPlayerModel {
	int64_t stream_id_;
	int64_t player_id_;
	std::atomic<bool> is_ice_candidate_gathering_complete_{ false };
	std::string ice_sdp_;

public:
	ICEPlayerModel(int64_t p_stream_id, int64_t p_player_id) :
			stream_id_(p_stream_id), player_id_(p_player_id) {}

	int64_t get_stream_id() const { return stream_id_; }
	int64_t get_player_id() const { return player_id_; }
	bool is_ice_candidate_gathering_complete() const { return is_ice_candidate_gathering_complete_.load(); }
	const std::string &get_ice_sdp() const { return ice_sdp_; }

	void set_is_ice_candidate_gathering_complete(bool p_complete) { is_ice_candidate_gathering_complete_.store(p_complete); }
	void set_ice_sdp(std::string &&p_sdp) { ice_sdp_ = std::move(p_sdp); }
};
