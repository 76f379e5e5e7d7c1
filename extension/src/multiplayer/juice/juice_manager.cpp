#include "multiplayer/juice/juice_manager.hpp"

#include "multiplayer/juice/sdp_text.hpp"
#include "nice_agent_thread.hpp"
#include "nice_description.hpp"
#include "util/enum_util.hpp"

#include <netdb.h>
#include <nice/agent.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <array>
#include <optional>

namespace {

// Results logged when a libnice call fails.
constexpr int RESULT_OK = 0;
constexpr int RESULT_FAILED = -1;
constexpr int RESULT_NO_SDP = -2;
constexpr int RESULT_SDP_TOO_LARGE = -3;
constexpr int RESULT_NO_CANDIDATE = -4;

// The numeric address of a host name (IPv4 preferred), or no value.
std::optional<std::string> resolve_host(const std::string &p_host) {
	for (const int family : { AF_INET, AF_UNSPEC }) {
		addrinfo hints{};
		hints.ai_family = family;
		hints.ai_socktype = SOCK_DGRAM;
		addrinfo *found = nullptr;
		if (getaddrinfo(p_host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
			continue;
		}
		std::array<char, NI_MAXHOST> text{};
		const int result = getnameinfo(found->ai_addr, found->ai_addrlen, text.data(), text.size(), nullptr, 0,
				NI_NUMERICHOST);
		freeaddrinfo(found);
		if (result == 0) {
			return std::string(text.data());
		}
	}
	return std::nullopt;
}

// GLib's level of a log line as the ICE library's.
JuiceLogLevel log_level_of(GLogLevelFlags p_level) {
	switch (p_level & G_LOG_LEVEL_MASK) {
		case G_LOG_LEVEL_DEBUG:
			return JuiceLogLevel::DEBUG;
		case G_LOG_LEVEL_INFO:
		case G_LOG_LEVEL_MESSAGE:
			return JuiceLogLevel::INFO;
		case G_LOG_LEVEL_WARNING:
			return JuiceLogLevel::WARN;
		case G_LOG_LEVEL_CRITICAL:
			return JuiceLogLevel::ERROR;
		case G_LOG_LEVEL_ERROR:
			return JuiceLogLevel::FATAL;
		default:
			return JuiceLogLevel::INFO;
	}
}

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
		agent->shut_down();
		agent.reset();
		lock.lock();
		--destroying_;
		reaper_idle_.notify_all();
	}
}

void JuiceManager::destroy_agents(std::vector<std::shared_ptr<NiceAgentThread>> &&p_agents, bool p_wait) {
	std::unique_lock lock(reaper_mutex_);
	destroying_ += p_agents.size();
	for (auto &agent : p_agents) {
		doomed_.push_back(std::move(agent));
	}
	reaper_wake_.notify_all();
	if (p_wait) {
		reaper_idle_.wait(lock, [this] { return destroying_ == 0; });
	}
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

bool JuiceManager::static_init() {
	static std::once_flag installed;
	std::call_once(installed, [] {
		// Debug output stays off: only information and worse is logged.
		nice_debug_disable(TRUE);
		static constexpr const char *domains[] = { "libnice", "libnice-stun", "libnice-socket", "libnice-pseudotcp",
			"libnice-pseudotcp-verbose", "libnice-verbose" };
		for (const char *domain : domains) {
			g_log_set_handler(domain,
					static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
					[](const gchar *, GLogLevelFlags p_level, const gchar *p_message, gpointer) {
						juice_logger(log_level_of(p_level), p_message);
					},
					nullptr);
		}
	});
	return true;
}

void JuiceManager::static_close() {}

void JuiceManager::juice_logger(JuiceLogLevel p_level, const char *p_message) {
	const char *message = p_message != nullptr ? p_message : "";
	switch (p_level) {
		case JuiceLogLevel::VERBOSE:
		case JuiceLogLevel::DEBUG:
		case JuiceLogLevel::NONE:
			return;
		case JuiceLogLevel::INFO:
			SPDLOG_INFO("{}", message);
			return;
		case JuiceLogLevel::WARN:
			SPDLOG_WARN("{}", message);
			return;
		case JuiceLogLevel::ERROR:
			SPDLOG_ERROR("{}", message);
			return;
		case JuiceLogLevel::FATAL:
			SPDLOG_CRITICAL("{}", message);
			return;
	}
	SPDLOG_INFO("{}", message);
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
	// libnice takes addresses: names are resolved here, on the caller's thread.
	std::optional<std::string> stun_address;
	if (!p_options.stun_host.empty()) {
		stun_address = resolve_host(p_options.stun_host);
		if (!stun_address.has_value()) {
			SPDLOG_WARN("Failed to resolve STUN server {}", p_options.stun_host);
		}
	}
	std::vector<RelayInfo> relays;
	for (const ICEOptions::TurnServer &turn : p_options.turn_servers) {
		std::optional<std::string> address = resolve_host(turn.host);
		if (!address.has_value()) {
			SPDLOG_WARN("Failed to resolve TURN server {}", turn.host);
			continue;
		}
		relays.push_back(RelayInfo{ std::move(*address), turn.port, turn.username, turn.password });
	}

	auto agent = std::make_shared<NiceAgentThread>(this);
	agent->start();
	// The role a libjuice agent takes: it controls unless it had the remote
	// description before it gathered, and gathering starts here. Two agents
	// that both claim control settle it through ICE's role-conflict repair.
	const bool controlling = true;
	const bool created = agent->call([&] {
		return agent->create(settings_, stun_address, p_options.stun_port, controlling, relays);
	}).value_or(false);
	if (!created) {
		SPDLOG_CRITICAL("Failed to create Juice agent for communication to player {}", p_options.player_id);
		destroy_agents({ agent }, !NiceAgentThread::on_any_agent_thread());
		return false;
	}

	{
		std::lock_guard lock(mutex_);
		agents_.erase(agent.get());
		agents_.emplace(std::piecewise_construct, std::forward_as_tuple(agent.get()),
				std::forward_as_tuple(agent, p_options.stream_id, p_options.player_id));
		SPDLOG_INFO("Juice agent created for communication to player {}", p_options.player_id);
	}

	const int result = agent->call([&] {
		return nice_agent_gather_candidates(agent->agent, agent->stream) ? RESULT_OK : RESULT_FAILED;
	}).value_or(RESULT_FAILED);
	if (result == RESULT_OK) {
		SPDLOG_INFO("Gathering ICE candidates for player {}", p_options.player_id);
		return true;
	}
	SPDLOG_ERROR("Failed to gather ICE candidates for player {}. Error code: {}", p_options.player_id, result);
	return false;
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
	// An agent's thread cannot wait for agents to be destroyed: one of them
	// may be itself.
	destroy_agents(std::move(taken), !NiceAgentThread::on_any_agent_thread());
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
		SPDLOG_ERROR("No Juice agents found to broadcast a message of length {}", p_size);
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
	destroy_agents({ std::move(agent) }, false);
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
			SPDLOG_WARN("Received a message of length {} from an unknown agent", p_bytes.size());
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
