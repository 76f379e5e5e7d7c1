#pragma once

#include "multiplayer/juice/ice_manager.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv_test {

// An ICE transport without a network whose answers a test scripts: which
// players' streams cannot be made, each stream's local description, which
// remote descriptions are refused. It records every call, and lets the test
// raise the transport's callbacks as an agent's thread would. Main thread
// and the test's own threads; every member locks.
class ScriptedICEManager : public ICEManager {
	mutable std::mutex mutex_;
	std::map<int64_t, int64_t> streams_; // player id to stream id
	std::map<int64_t, std::string> local_descriptions_;
	std::set<int64_t> refused_streams_;
	std::set<std::string> refused_descriptions_;
	std::vector<ICEOptions> created_;
	std::vector<std::pair<int64_t, std::string>> connected_;
	std::vector<int64_t> disconnected_;
	int stops_ = 0;

public:
	using ICEManager::ICEManager;

	bool static_init() override { return true; }
	bool create_stream(const ICEOptions &p_options) override;
	void stop() override;
	void static_close() override {}
	std::optional<std::string> get_ice_sdp_string(int64_t p_player_id) const override;
	std::optional<int64_t> get_stream_id(int64_t p_player_id) const override;
	bool connect_ice_player(int64_t p_player_id, const char *p_sdp) override;
	bool broadcast(const uint8_t *, uint32_t) override { return true; }
	bool disconnect_player(int64_t p_player_id) override;
	bool disconnect_stream(int64_t p_player_id, int64_t p_stream_id) override;

	// The script.
	void refuse_stream_to(int64_t p_player_id);
	void refuse_description(const std::string &p_sdp);
	// The description a stream to the player gives once it has gathered.
	void set_local_description(int64_t p_player_id, const std::string &p_sdp);

	// What happened.
	std::vector<ICEOptions> created() const;
	std::vector<std::pair<int64_t, std::string>> connected() const;
	std::vector<int64_t> disconnected() const;
	int stops() const;
	bool has_stream(int64_t p_player_id) const;
};

} // namespace qv_test
