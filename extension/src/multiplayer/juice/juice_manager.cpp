#include "multiplayer/juice/juice_manager.hpp"

#include "multiplayer/juice/sdp_text.hpp"
#include "util/enum_util.hpp"

#include <netdb.h>
#include <nice/agent.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <array>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace {

constexpr guint COMPONENT_ID = 1;
// libnice writes no parseable description for an unnamed stream.
constexpr const char *STREAM_NAME = "application";
// The description is handed out through a 4096-byte buffer with its
// terminating zero.
constexpr size_t MAX_SDP_LENGTH = 4095;
constexpr guint CLOSE_TIMEOUT_MS = 3000;

// Results logged when a libnice call fails.
constexpr int RESULT_OK = 0;
constexpr int RESULT_FAILED = -1;
constexpr int RESULT_NO_SDP = -2;
constexpr int RESULT_SDP_TOO_LARGE = -3;
constexpr int RESULT_NO_CANDIDATE = -4;

// Set on every agent's own thread.
thread_local bool tl_on_agent_thread = false;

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

struct RelayInfo {
	std::string address;
	uint16_t port;
	std::string username;
	std::string password;
};

const char *state_name(uint32_t p_state) {
	return p_state < NICE_COMPONENT_STATE_LAST ? nice_component_state_to_string(static_cast<NiceComponentState>(p_state))
											   : "unknown";
}

} // namespace

// One libnice agent with its main context and the thread that runs it.
class JuiceAgent {
	// Tasks for the agent's thread. The queue is ours rather than one GLib
	// source per task, so that what a task reads is ordered by a lock that
	// ThreadSanitizer sees (GLib's are futexes it cannot).
	std::mutex tasks_mutex_;
	std::deque<std::function<void()>> tasks_; // guarded by tasks_mutex_
	bool accepting_ = true; // guarded by tasks_mutex_
	bool drain_scheduled_ = false; // guarded by tasks_mutex_
	guint close_timeout_ = 0; // agent thread only

	// Runs queued tasks until the queue is empty; on the agent's thread.
	void drain_tasks() {
		while (true) {
			std::function<void()> task;
			{
				std::lock_guard lock(tasks_mutex_);
				if (tasks_.empty()) {
					drain_scheduled_ = false;
					return;
				}
				task = std::move(tasks_.front());
				tasks_.pop_front();
			}
			task();
		}
	}

	static gboolean on_tasks_ready(gpointer p_self) {
		static_cast<JuiceAgent *>(p_self)->drain_tasks();
		return G_SOURCE_REMOVE;
	}

	void run() {
		tl_on_agent_thread = true;
		g_main_context_push_thread_default(context);
		g_main_loop_run(loop);
		{
			std::lock_guard lock(tasks_mutex_);
			accepting_ = false;
		}
		// Whatever was posted before the loop stopped still runs, so that no
		// caller waits for ever.
		drain_tasks();
		if (agent != nullptr) {
			g_object_unref(agent);
			agent = nullptr;
		}
		while (g_main_context_iteration(context, FALSE)) {
		}
		g_main_context_pop_thread_default(context);
	}

	static void on_closed(GObject *, GAsyncResult *, gpointer p_self) {
		auto *self = static_cast<JuiceAgent *>(p_self);
		nice_agent_attach_recv(self->agent, self->stream, COMPONENT_ID, self->context, nullptr, nullptr);
		if (self->close_timeout_ != 0) {
			GSource *timeout = g_main_context_find_source_by_id(self->context, self->close_timeout_);
			if (timeout != nullptr) {
				g_source_destroy(timeout);
			}
			self->close_timeout_ = 0;
		}
		g_main_loop_quit(self->loop);
	}

	static gboolean on_close_timeout(gpointer p_self) {
		auto *self = static_cast<JuiceAgent *>(p_self);
		self->close_timeout_ = 0;
		g_main_loop_quit(self->loop);
		return G_SOURCE_REMOVE;
	}

	// libnice's signals. Each runs on the thread that made the libnice call
	// that raised it; one raised elsewhere is passed on to the agent's thread.
	static void cb_state_changed(NiceAgent *, guint, guint, guint p_state, gpointer p_self) {
		auto *self = static_cast<JuiceAgent *>(p_self);
		if (!self->on_own_thread()) {
			self->post([self, p_state] { self->manager->on_juice_state_changed(self, p_state); });
			return;
		}
		self->manager->on_juice_state_changed(self, p_state);
	}

	static void cb_candidate(NiceAgent *p_agent, NiceCandidate *p_candidate, gpointer p_self) {
		auto *self = static_cast<JuiceAgent *>(p_self);
		gchar *line = nice_agent_generate_local_candidate_sdp(p_agent, p_candidate);
		std::string text = line != nullptr ? line : "";
		g_free(line);
		if (!self->on_own_thread()) {
			self->post([self, text] { self->manager->on_juice_candidate(self, text); });
			return;
		}
		self->manager->on_juice_candidate(self, text);
	}

	static void cb_gathering_done(NiceAgent *, guint, gpointer p_self) {
		auto *self = static_cast<JuiceAgent *>(p_self);
		if (!self->on_own_thread()) {
			self->post([self] { self->manager->on_juice_gathering_done(self); });
			return;
		}
		self->manager->on_juice_gathering_done(self);
	}

	static void cb_recv(NiceAgent *, guint, guint, guint p_length, gchar *p_bytes, gpointer p_self) {
		auto *self = static_cast<JuiceAgent *>(p_self);
		if (self->closing) {
			return;
		}
		self->manager->on_juice_recv(self,
				std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(p_bytes), static_cast<size_t>(p_length)));
	}

public:
	JuiceManager *const manager;
	GMainContext *const context;
	GMainLoop *const loop;
	// Made, used for signalling calls and released on the agent's thread;
	// fixed while the agent has a record, so that sends from other threads
	// may use it.
	NiceAgent *agent = nullptr;
	guint stream = 0;
	bool closing = false; // agent thread only
	std::thread thread;

	explicit JuiceAgent(JuiceManager *p_manager) :
			manager(p_manager), context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}

	~JuiceAgent() {
		if (thread.joinable()) {
			shut_down();
		}
		g_main_loop_unref(loop);
		g_main_context_unref(context);
	}

	JuiceAgent(const JuiceAgent &) = delete;
	JuiceAgent &operator=(const JuiceAgent &) = delete;

	void start() {
		thread = std::thread([this] { run(); });
	}

	bool on_own_thread() const { return g_main_context_is_owner(context) != FALSE; }

	// Runs the task on the agent's thread; false once the agent is closed.
	bool post(std::function<void()> p_task) {
		std::lock_guard lock(tasks_mutex_);
		if (!accepting_) {
			return false;
		}
		tasks_.push_back(std::move(p_task));
		if (!drain_scheduled_) {
			drain_scheduled_ = true;
			GSource *source = g_idle_source_new();
			g_source_set_priority(source, G_PRIORITY_DEFAULT);
			g_source_set_callback(source, &JuiceAgent::on_tasks_ready, this, nullptr);
			g_source_attach(source, context);
			g_source_unref(source);
		}
		return true;
	}

	// Runs the function on the agent's thread and waits for its result; no
	// value when the agent is already closed.
	template <typename F>
	auto call(F &&p_function) -> std::optional<std::invoke_result_t<F &>> {
		using Result = std::invoke_result_t<F &>;
		if (on_own_thread()) {
			return p_function();
		}
		auto promise = std::make_shared<std::promise<Result>>();
		std::future<Result> future = promise->get_future();
		if (!post([promise, &p_function] { promise->set_value(p_function()); })) {
			return std::nullopt;
		}
		try {
			return future.get();
		} catch (const std::future_error &) {
			return std::nullopt;
		}
	}

	// On the agent's thread: makes the agent with one stream of one
	// component, offers the relays and attaches the receive function.
	bool create(const JuiceSettings &p_settings, const std::optional<std::string> &p_stun_address,
			uint16_t p_stun_port, bool p_controlling, const std::vector<RelayInfo> &p_relays) {
		agent = nice_agent_new_full(context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_CONSENT_FRESHNESS);
		if (agent == nullptr) {
			return false;
		}
		g_object_set(agent,
				"upnp", FALSE,
				"ice-tcp", FALSE,
				"ice-udp", TRUE,
				"controlling-mode", p_controlling ? TRUE : FALSE,
				"force-relay", p_settings.force_relay ? TRUE : FALSE,
				"stun-initial-timeout", static_cast<guint>(p_settings.stun_initial_timeout_ms),
				"stun-max-retransmissions", static_cast<guint>(p_settings.stun_max_retransmissions),
				"idle-timeout", static_cast<guint>(p_settings.idle_timeout_ms),
				nullptr);
		if (p_stun_address.has_value()) {
			g_object_set(agent, "stun-server", p_stun_address->c_str(), "stun-server-port",
					static_cast<guint>(p_stun_port), nullptr);
		}
		for (const std::string &local : p_settings.local_addresses) {
			NiceAddress address;
			nice_address_init(&address);
			if (!nice_address_set_from_string(&address, local.c_str()) ||
					!nice_agent_add_local_address(agent, &address)) {
				return false;
			}
		}
		stream = nice_agent_add_stream(agent, 1);
		if (stream == 0 || !nice_agent_set_stream_name(agent, stream, STREAM_NAME)) {
			return false;
		}
		for (const RelayInfo &relay : p_relays) {
			nice_agent_set_relay_info(agent, stream, COMPONENT_ID, relay.address.c_str(), relay.port,
					relay.username.c_str(), relay.password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
		}
		g_signal_connect(agent, "component-state-changed", G_CALLBACK(&JuiceAgent::cb_state_changed), this);
		g_signal_connect(agent, "new-candidate-full", G_CALLBACK(&JuiceAgent::cb_candidate), this);
		g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(&JuiceAgent::cb_gathering_done), this);
		return nice_agent_attach_recv(agent, stream, COMPONENT_ID, context, &JuiceAgent::cb_recv, this) != FALSE;
	}

	// From any thread but the agent's own: releases the relay allocations,
	// stops the loop and joins the thread. No callback reaches the manager
	// once this has begun.
	void shut_down() {
		const bool posted = post([this] {
			closing = true;
			if (agent == nullptr) {
				g_main_loop_quit(loop);
				return;
			}
			g_signal_handlers_disconnect_matched(agent, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
			// The receive function stays attached until the close completes:
			// libnice waits longer for the relay otherwise.
			nice_agent_close_async(agent, &JuiceAgent::on_closed, this);
			// In case the close never completes.
			GSource *timeout = g_timeout_source_new(CLOSE_TIMEOUT_MS);
			g_source_set_callback(timeout, &JuiceAgent::on_close_timeout, this, nullptr);
			close_timeout_ = g_source_attach(timeout, context);
			g_source_unref(timeout);
		});
		if (!posted) {
			g_main_loop_quit(loop);
		}
		if (thread.joinable()) {
			thread.join();
		}
	}
};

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
		std::shared_ptr<JuiceAgent> agent = std::move(doomed_.front());
		doomed_.pop_front();
		lock.unlock();
		agent->shut_down();
		agent.reset();
		lock.lock();
		--destroying_;
		reaper_idle_.notify_all();
	}
}

void JuiceManager::destroy_agents(std::vector<std::shared_ptr<JuiceAgent>> &&p_agents, bool p_wait) {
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

int64_t JuiceManager::find_stream_id(JuiceAgent *p_agent) const {
	std::lock_guard lock(mutex_);
	const auto found = agents_.find(p_agent);
	return found == agents_.end() ? 0 : found->second.player.get_stream_id();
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
						juice_logger(p_level, p_message);
					},
					nullptr);
		}
	});
	return true;
}

void JuiceManager::static_close() {}

void JuiceManager::juice_logger(GLogLevelFlags p_level, const char *p_message) {
	const char *message = p_message != nullptr ? p_message : "";
	switch (p_level & G_LOG_LEVEL_MASK) {
		case G_LOG_LEVEL_DEBUG:
			return;
		case G_LOG_LEVEL_INFO:
		case G_LOG_LEVEL_MESSAGE:
			SPDLOG_INFO("{}", message);
			return;
		case G_LOG_LEVEL_WARNING:
			SPDLOG_WARN("{}", message);
			return;
		case G_LOG_LEVEL_CRITICAL:
			SPDLOG_ERROR("{}", message);
			return;
		case G_LOG_LEVEL_ERROR:
			SPDLOG_CRITICAL("{}", message);
			return;
		default:
			SPDLOG_INFO("{}", message);
			return;
	}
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

	auto agent = std::make_shared<JuiceAgent>(this);
	agent->start();
	const bool controlling = p_options.local_player_id < p_options.player_id;
	const bool created = agent->call([&] {
		return agent->create(settings_, stun_address, p_options.stun_port, controlling, relays);
	}).value_or(false);
	if (!created) {
		SPDLOG_CRITICAL("Failed to create Juice agent for communication to player {}", p_options.player_id);
		destroy_agents({ agent }, !tl_on_agent_thread);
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
	std::vector<std::shared_ptr<JuiceAgent>> taken;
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
	destroy_agents(std::move(taken), !tl_on_agent_thread);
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
	std::shared_ptr<JuiceAgent> agent;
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
	const std::string text = sdp_text::to_lf_line_endings(sdp);
	// Not under the mutex: parsing starts the checks, whose callbacks take it.
	const int result = agent->call([&] {
		return nice_agent_parse_remote_sdp(agent->agent, text.c_str());
	}).value_or(RESULT_FAILED);
	if (result < 0) {
		SPDLOG_ERROR("Failed to set remote SDP for player {} (using SDP '{}'). Error: {}", p_player_id,
				sdp_text::redact_ice_password(sdp), result);
		return false;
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
		const gint result = nice_agent_send(record.agent->agent, record.agent->stream, COMPONENT_ID, p_size,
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
	std::shared_ptr<JuiceAgent> agent;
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

void JuiceManager::on_juice_state_changed(JuiceAgent *p_agent, uint32_t p_state) {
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

void JuiceManager::on_juice_candidate(JuiceAgent *p_agent, const std::string &p_candidate_sdp) {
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

void JuiceManager::on_juice_gathering_done(JuiceAgent *p_agent) {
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
	GSList *candidates = nice_agent_get_local_candidates(p_agent->agent, p_agent->stream, COMPONENT_ID);
	const bool has_candidate = candidates != nullptr;
	g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
	if (!has_candidate) {
		result = RESULT_NO_CANDIDATE;
	} else if (gchar *text = nice_agent_generate_local_sdp(p_agent->agent); text == nullptr) {
		result = RESULT_NO_SDP;
	} else {
		sdp = text;
		g_free(text);
		if (sdp.size() > MAX_SDP_LENGTH) {
			result = RESULT_SDP_TOO_LARGE;
			sdp.clear();
		}
	}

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

void JuiceManager::on_juice_recv(JuiceAgent *p_agent, std::span<const uint8_t> p_bytes) {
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
