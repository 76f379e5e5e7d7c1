#include "multiplayer/juice/juice_manager.hpp"

#include "multiplayer/juice/sdp_text.hpp"
#include "nice_agent_thread.hpp"
#include "nice_description.hpp"
#include "util/enum_util.hpp"

#include <nice/agent.h>
#include <spdlog/spdlog.h>

#include <optional>

namespace {

// Results logged when a libnice call fails.
constexpr int RESULT_OK = 0;
constexpr int RESULT_FAILED = -1;
constexpr int RESULT_NO_SDP = -2;
constexpr int RESULT_SDP_TOO_LARGE = -3;
constexpr int RESULT_NO_CANDIDATE = -4;

const char *state_name(uint32_t p_state) {
	return p_state < NICE_COMPONENT_STATE_LAST ? nice_component_state_to_string(static_cast<NiceComponentState>(p_state))
											   : "unknown";
}

} // namespace

JuiceManager::JuiceManager(const ICEGatheringCallback &p_on_candidate_gathering_complete,
		const ICEStateCallback &p_on_candidate_state_changed, const ICEMessageCallback &p_on_message,
		JuiceSettings p_settings) :
		ICEManager(p_on_candidate_gathering_complete, p_on_candidate_state_changed, p_on_message),
		settings_(std::move(p_settings)),
		reaper_([this] { reaper_loop(); }) {}

JuiceManager::~JuiceManager() {
	close_juice_sessions();
	// Every agent handed over, now or earlier, is gone once the destroying
	// thread ends: their closes run side by side, so this waits at most about
	// one close time-out. No agent calls back into a freed manager.
	{
		std::lock_guard lock(reaper_mutex_);
		reaper_running_ = false;
	}
	reaper_wake_.notify_all();
	reaper_.join();
}

void JuiceManager::reaper_loop() {
	std::unique_lock lock(reaper_mutex_);
	while (true) {
		reaper_wake_.wait(lock, [this] { return !doomed_.empty() || !reaper_running_; });
		if (doomed_.empty()) {
			break;
		}
		std::shared_ptr<NiceAgentThread> agent = std::move(doomed_.front());
		doomed_.pop_front();
		lock.unlock();
		// Its close began when it was handed over; this waits for its thread.
		agent->shut_down();
		agent.reset();
		lock.lock();
	}
}

void JuiceManager::destroy_agents(std::vector<std::shared_ptr<NiceAgentThread>> &&p_agents) {
	// Every close starts at once, on the agents' own threads; the caller
	// (the main thread, or an agent's own thread) never waits for a relay.
	for (const auto &agent : p_agents) {
		agent->begin_close();
	}
	{
		std::lock_guard lock(reaper_mutex_);
		for (auto &agent : p_agents) {
			doomed_.push_back(std::move(agent));
		}
	}
	reaper_wake_.notify_all();
}

JuiceManager::AgentRecord *JuiceManager::find_stream(int64_t p_player_id, int64_t p_stream_id) {
	for (auto &[handle, record] : agents_) {
		if (record.player.get_player_id() == p_player_id && record.player.get_stream_id() == p_stream_id) {
			return &record;
		}
	}
	return nullptr;
}

JuiceManager::AgentRecord *JuiceManager::find_player(int64_t p_player_id) {
	for (auto &[handle, record] : agents_) {
		if (record.player.get_player_id() == p_player_id) {
			return &record;
		}
	}
	return nullptr;
}

const JuiceManager::AgentRecord *JuiceManager::find_player(int64_t p_player_id) const {
	for (const auto &[handle, record] : agents_) {
		if (record.player.get_player_id() == p_player_id) {
			return &record;
		}
	}
	return nullptr;
}

ICEConnectionState JuiceManager::get_ice_connection_state(uint32_t p_state) {
	switch (p_state) {
		case NICE_COMPONENT_STATE_GATHERING:
		case NICE_COMPONENT_STATE_CONNECTING:
		case NICE_COMPONENT_STATE_CONNECTED:
			return ICEConnectionState::CONNECTING;
		case NICE_COMPONENT_STATE_READY:
			return ICEConnectionState::CONNECTED;
		case NICE_COMPONENT_STATE_DISCONNECTED:
		case NICE_COMPONENT_STATE_FAILED:
		default:
			return ICEConnectionState::FAILED;
	}
}

bool JuiceManager::create_stream(const ICEOptions &p_options) {
	auto agent = std::make_shared<NiceAgentThread>(this);
	agent->start();
	// The role a libjuice agent takes: it controls unless it had the remote
	// description before it gathered, and gathering is queued on the agent's
	// thread here, ahead of any remote description. Two agents that both
	// claim control settle it through ICE's role-conflict repair.
	const bool controlling = true;
	const bool created = agent->call([&] { return agent->create(settings_, controlling); }).value_or(false);
	if (!created) {
		SPDLOG_CRITICAL("Failed to create Juice agent for communication to player {}", p_options.player_id);
		destroy_agents({ agent });
		return false;
	}

	{
		std::lock_guard lock(mutex_);
		agents_.erase(agent.get());
		agents_.emplace(std::piecewise_construct, std::forward_as_tuple(agent.get()),
				std::forward_as_tuple(agent, p_options.stream_id, p_options.player_id));
		said_no_agents_ = false;
		SPDLOG_INFO("Juice agent created for communication to player {}", p_options.player_id);
	}

	// The server names are resolved on the agent's thread, which may block
	// for as long as the system's resolver takes; the caller does not wait.
	std::vector<RelayInfo> relays;
	for (const ICEOptions::TurnServer &turn : p_options.turn_servers) {
		relays.push_back(RelayInfo{ turn.host, turn.port, turn.username, turn.password });
	}
	const bool posted = agent->post([this, raw = agent.get(), player_id = p_options.player_id,
											stun_host = p_options.stun_host, stun_port = p_options.stun_port,
											relays = std::move(relays)] {
		if (raw->gather(stun_host, stun_port, relays)) {
			return;
		}
		SPDLOG_ERROR("Failed to gather ICE candidates for player {}. Error code: {}", player_id, RESULT_FAILED);
		// Nothing will be gathered: the stream ends as one without a candidate.
		on_juice_gathering_done(raw);
	});
	if (!posted) {
		SPDLOG_ERROR("Failed to gather ICE candidates for player {}. Error code: {}", p_options.player_id,
				RESULT_FAILED);
		return false;
	}
	SPDLOG_INFO("Gathering ICE candidates for player {}", p_options.player_id);
	return true;
}

void JuiceManager::stop() {
	close_juice_sessions();
}

void JuiceManager::close_juice_sessions() {
	std::vector<std::shared_ptr<NiceAgentThread>> taken;
	std::vector<int64_t> players;
	{
		std::lock_guard lock(mutex_);
		if (!agents_.empty()) {
			SPDLOG_WARN("Closing Juice session...");
			for (auto &[handle, record] : agents_) {
				players.push_back(record.player.get_player_id());
				taken.push_back(record.agent);
			}
			agents_.clear();
		}
	}
	if (taken.empty()) {
		return;
	}
	for (const int64_t player_id : players) {
		SPDLOG_WARN("Destroying communication to player {}", player_id);
	}
	destroy_agents(std::move(taken));
	SPDLOG_WARN("All Juice sessions closed");
}

std::optional<std::string> JuiceManager::get_ice_sdp_string(int64_t p_player_id) const {
	std::lock_guard lock(mutex_);
	const AgentRecord *record = find_player(p_player_id);
	if (record == nullptr) {
		SPDLOG_WARN("Failed to get ICE SDP for player {} as the player is not found", p_player_id);
		return std::nullopt;
	}
	if (!record->player.is_ice_candidate_gathering_complete()) {
		SPDLOG_WARN("ICE candidate gathering is not yet complete for player {}", p_player_id);
		return std::nullopt;
	}
	if (record->player.get_ice_sdp().empty()) {
		SPDLOG_WARN("ICE SDP is empty for player {}", p_player_id);
		return std::nullopt;
	}
	return record->player.get_ice_sdp();
}

std::optional<int64_t> JuiceManager::get_stream_id(int64_t p_player_id) const {
	std::lock_guard lock(mutex_);
	const AgentRecord *record = find_player(p_player_id);
	if (record == nullptr) {
		return std::nullopt;
	}
	return record->player.get_stream_id();
}

bool JuiceManager::connect_ice_player(int64_t p_player_id, const char *p_sdp) {
	std::shared_ptr<NiceAgentThread> agent;
	{
		std::lock_guard lock(mutex_);
		AgentRecord *record = find_player(p_player_id);
		if (record == nullptr) {
			SPDLOG_ERROR("Failed to find player id {} when setting the SDP", p_player_id);
			return false;
		}
		agent = record->agent;
	}
	const std::string sdp = p_sdp != nullptr ? p_sdp : "";
	const sdp_text::ParseResult parsed = sdp_text::parse_description(sdp);
	std::string error = parsed.error;
	if (parsed.description.has_value()) {
		// Not under the mutex: the candidates start the checks, whose
		// callbacks take it.
		const sdp_text::Description &remote = *parsed.description;
		error = agent->call([&] { return set_remote_description(*agent, remote); })
						.value_or(std::string("the agent is closed"));
	}
	if (!error.empty()) {
		// A description from another player may be of any length: the log
		// quotes no more of it than a description can hold.
		std::string quoted = sdp_text::redact_ice_password(sdp);
		if (quoted.size() > sdp_text::MAX_DESCRIPTION_LENGTH) {
			quoted.resize(sdp_text::MAX_DESCRIPTION_LENGTH);
			quoted += "...";
		}
		SPDLOG_ERROR("Failed to set remote SDP for player {} (using SDP '{}'). Error: {}", p_player_id, quoted, error);
		return false;
	}
	if (parsed.ignored_candidates != 0) {
		SPDLOG_INFO("Ignored {} remote candidates of player {} that the transport cannot use",
				parsed.ignored_candidates, p_player_id);
	}
	SPDLOG_INFO("Remote SDP set for player {}. SDP: {}", p_player_id, sdp_text::redact_ice_password(sdp));
	return true;
}

bool JuiceManager::broadcast(const uint8_t *p_bytes, uint32_t p_size) {
	// On the outgoing thread. libnice's send is thread-safe and does not
	// block; the agent pointer is fixed while its record exists.
	std::lock_guard lock(mutex_);
	if (agents_.empty()) {
		// Voice keeps coming every 20 ms after the last peer left: said once,
		// as a warning, since nothing failed: nobody is left to hear it.
		if (!said_no_agents_) {
			SPDLOG_WARN("No Juice agents found to broadcast a message of length {}", p_size);
			said_no_agents_ = true;
		}
		return false;
	}
	bool failed = false;
	for (const auto &[handle, record] : agents_) {
		const gint result = nice_agent_send(record.agent->agent, record.agent->stream, NiceAgentThread::COMPONENT_ID, p_size,
				reinterpret_cast<const gchar *>(p_bytes));
		if (result < 0) {
			SPDLOG_ERROR("Failed to send message of length {} to player {}. Error: {}", p_size,
					record.player.get_player_id(), result);
			failed = true;
		}
	}
	if (failed) {
		SPDLOG_ERROR("Failed to broadcast a message of length {} to at least one person", p_size);
		return false;
	}
	return true;
}

bool JuiceManager::disconnect_player(int64_t p_player_id) {
	std::shared_ptr<NiceAgentThread> agent;
	{
		std::lock_guard lock(mutex_);
		AgentRecord *record = find_player(p_player_id);
		if (record == nullptr) {
			return false;
		}
		SPDLOG_WARN("Destroying Juice agent that handles player id {}", p_player_id);
		agent = record->agent;
		agents_.erase(agent.get());
	}
	// Possibly called from this very agent's thread (a failed connection is
	// dropped from the state callback): the agent is destroyed on the
	// destroying thread, and this call does not wait for it.
	destroy_agents({ std::move(agent) });
	return true;
}

bool JuiceManager::disconnect_stream(int64_t p_player_id, int64_t p_stream_id) {
	std::shared_ptr<NiceAgentThread> agent;
	{
		std::lock_guard lock(mutex_);
		AgentRecord *record = find_stream(p_player_id, p_stream_id);
		if (record == nullptr) {
			return false;
		}
		SPDLOG_WARN("Destroying Juice agent that handles player id {} on stream {}", p_player_id, p_stream_id);
		agent = record->agent;
		agents_.erase(agent.get());
	}
	destroy_agents({ std::move(agent) });
	return true;
}

void JuiceManager::on_juice_state_changed(NiceAgentThread *p_agent, uint32_t p_state) {
	const char *name = state_name(p_state);
	int64_t player_id = 0;
	int64_t stream_id = 0;
	{
		std::lock_guard lock(mutex_);
		const auto found = agents_.find(p_agent);
		if (found == agents_.end()) {
			SPDLOG_ERROR("ICE state changed from an unknown agent. State: {}", name);
			return;
		}
		player_id = found->second.player.get_player_id();
		stream_id = found->second.player.get_stream_id();
	}
	const ICEConnectionState state = get_ice_connection_state(p_state);
	SPDLOG_INFO("Juice Agent for player {} changed state to {} ({})", player_id, name, EnumUtil::to_string(state));
	on_candidate_state_changed(player_id, stream_id, state);
}

void JuiceManager::on_juice_candidate(NiceAgentThread *p_agent, const std::string &p_candidate_sdp) {
	int64_t player_id = 0;
	int64_t stream_id = 0;
	{
		std::lock_guard lock(mutex_);
		const auto found = agents_.find(p_agent);
		if (found == agents_.end()) {
			SPDLOG_ERROR("ICE candidate discovered from an unknown agent. SDP: {}",
					sdp_text::redact_ice_password(p_candidate_sdp));
			return;
		}
		player_id = found->second.player.get_player_id();
		stream_id = found->second.player.get_stream_id();
	}
	SPDLOG_INFO("Juice Agent for player {} and request id {} discovered a candidate. SDP: {}", player_id, stream_id,
			sdp_text::redact_ice_password(p_candidate_sdp));
}

void JuiceManager::on_juice_gathering_done(NiceAgentThread *p_agent) {
	int64_t player_id = 0;
	int64_t stream_id = 0;
	bool known = false;
	{
		std::lock_guard lock(mutex_);
		const auto found = agents_.find(p_agent);
		if (found != agents_.end()) {
			known = true;
			player_id = found->second.player.get_player_id();
			stream_id = found->second.player.get_stream_id();
		}
	}
	if (!known) {
		SPDLOG_WARN("ICE gathering done from an unknown agent");
		on_candidate_gathering_complete(0, stream_id, false);
		return;
	}

	// On the agent's own thread, so the agent is alive. The remote side sends
	// its candidates in its description, never one by one.
	nice_agent_peer_candidate_gathering_done(p_agent->agent, p_agent->stream);
	int result = RESULT_OK;
	std::string sdp;
	GSList *candidates = nice_agent_get_local_candidates(p_agent->agent, p_agent->stream, NiceAgentThread::COMPONENT_ID);
	const bool has_candidate = candidates != nullptr;
	if (!has_candidate) {
		result = RESULT_NO_CANDIDATE;
	} else {
		sdp = local_description(*p_agent, candidates);
		if (sdp.empty()) {
			result = RESULT_NO_SDP;
		} else if (sdp.size() > sdp_text::MAX_DESCRIPTION_LENGTH) {
			result = RESULT_SDP_TOO_LARGE;
			sdp.clear();
		}
	}
	g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));

	{
		std::lock_guard lock(mutex_);
		const auto found = agents_.find(p_agent);
		if (found != agents_.end()) {
			if (result == RESULT_OK) {
				found->second.player.set_ice_sdp(std::string(sdp));
			}
			found->second.player.set_is_ice_candidate_gathering_complete(true);
		}
	}
	if (result == RESULT_OK) {
		SPDLOG_INFO("Juice Agent for player {} has finished gathering candidates. SDP: {}", player_id,
				sdp_text::redact_ice_password(sdp));
	} else {
		SPDLOG_ERROR("Juice Agent for player {} failed to get the local SDP. Error: {}", player_id, result);
	}
	on_candidate_gathering_complete(player_id, stream_id, result == RESULT_OK);

	// Without a single local candidate (a relay-only agent whose allocation
	// was refused) libnice stays in its gathering state for ever; the stream
	// cannot connect, so it is reported failed.
	if (!has_candidate) {
		SPDLOG_INFO("Juice Agent for player {} changed state to {} ({})", player_id,
				state_name(NICE_COMPONENT_STATE_FAILED), EnumUtil::to_string(ICEConnectionState::FAILED));
		on_candidate_state_changed(player_id, stream_id, ICEConnectionState::FAILED);
	}
}

void JuiceManager::on_juice_recv(NiceAgentThread *p_agent, std::span<const uint8_t> p_bytes) {
	int64_t player_id = 0;
	int64_t stream_id = 0;
	{
		std::lock_guard lock(mutex_);
		const auto found = agents_.find(p_agent);
		if (found == agents_.end()) {
			QV_PEER_WARN(peer_warnings_, 0, "unknown agent", "Received a message of length {} from an unknown agent",
					p_bytes.size());
			return;
		}
		player_id = found->second.player.get_player_id();
		stream_id = found->second.player.get_stream_id();
	}
	// No exception goes back into libnice.
	try {
		on_message(player_id, stream_id, p_bytes);
	} catch (const std::exception &error) {
		SPDLOG_ERROR("Juice Agent for player failed to call: on_message (message length {}). Reason: {}",
				p_bytes.size(), error.what());
	} catch (...) {
		SPDLOG_ERROR("Juice Agent for player failed to call: on_message (message length {}). Reason: {}",
				p_bytes.size(), "unknown exception");
	}
}
