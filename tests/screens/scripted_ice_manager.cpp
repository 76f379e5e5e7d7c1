/*
 * Answers transport calls from sets and maps that a test fills beforehand, and records calls for
 * it to read back. streams_ is the live state that ties the methods together: create_stream fills
 * it, stop and the disconnects empty it, and the description, id and connect answers depend on it.
 * The getters return copies made under the lock, so a test can read them while other threads go on
 * calling.
 */
#include "scripted_ice_manager.hpp"

namespace qv_test {

bool ScriptedICEManager::create_stream(const ICEOptions &p_options) {
	std::lock_guard<std::mutex> lock(mutex_);
	// Recorded before the refusal check, so created() lists refused attempts too.
	created_.push_back(p_options);
	if (refused_streams_.count(p_options.player_id) != 0) {
		return false;
	}
	// A second stream to the same player replaces the first one's id.
	streams_[p_options.player_id] = p_options.stream_id;
	return true;
}

void ScriptedICEManager::stop() {
	std::lock_guard<std::mutex> lock(mutex_);
	// Only the live streams go; the scripted answers and the records stay.
	streams_.clear();
	++stops_;
}

std::optional<std::string> ScriptedICEManager::get_ice_sdp_string(int64_t p_player_id) const {
	std::lock_guard<std::mutex> lock(mutex_);
	const auto found = local_descriptions_.find(p_player_id);
	if (found == local_descriptions_.end() || streams_.count(p_player_id) == 0) {
		return std::nullopt;
	}
	return found->second;
}

std::optional<int64_t> ScriptedICEManager::get_stream_id(int64_t p_player_id) const {
	std::lock_guard<std::mutex> lock(mutex_);
	const auto found = streams_.find(p_player_id);
	if (found == streams_.end()) {
		return std::nullopt;
	}
	return found->second;
}

bool ScriptedICEManager::connect_ice_player(int64_t p_player_id, const char *p_sdp) {
	std::lock_guard<std::mutex> lock(mutex_);
	// Recorded even when the answer is false.
	connected_.emplace_back(p_player_id, p_sdp);
	return streams_.count(p_player_id) != 0 && refused_descriptions_.count(p_sdp) == 0;
}

bool ScriptedICEManager::disconnect_player(int64_t p_player_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	disconnected_.push_back(p_player_id);
	return streams_.erase(p_player_id) != 0;
}

bool ScriptedICEManager::disconnect_stream(int64_t p_player_id, int64_t p_stream_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	const auto found = streams_.find(p_player_id);
	// An outdated id must not close the newer stream: with stream 8 in place of 7, a call for 7
	// returns false and leaves no record.
	if (found == streams_.end() || found->second != p_stream_id) {
		return false;
	}
	disconnected_.push_back(p_player_id);
	streams_.erase(found);
	return true;
}

void ScriptedICEManager::refuse_stream_to(int64_t p_player_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	refused_streams_.insert(p_player_id);
}

void ScriptedICEManager::refuse_description(const std::string &p_sdp) {
	std::lock_guard<std::mutex> lock(mutex_);
	refused_descriptions_.insert(p_sdp);
}

void ScriptedICEManager::set_local_description(int64_t p_player_id, const std::string &p_sdp) {
	std::lock_guard<std::mutex> lock(mutex_);
	local_descriptions_[p_player_id] = p_sdp;
}

std::vector<ICEOptions> ScriptedICEManager::created() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return created_;
}

std::vector<std::pair<int64_t, std::string>> ScriptedICEManager::connected() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return connected_;
}

std::vector<int64_t> ScriptedICEManager::disconnected() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return disconnected_;
}

int ScriptedICEManager::stops() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return stops_;
}

bool ScriptedICEManager::has_stream(int64_t p_player_id) const {
	std::lock_guard<std::mutex> lock(mutex_);
	return streams_.count(p_player_id) != 0;
}

} // namespace qv_test
