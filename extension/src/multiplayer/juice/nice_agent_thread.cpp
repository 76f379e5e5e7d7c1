/*
 * Runs one libnice agent on a thread of its own and brings work to it through a locked queue. A
 * post from any thread schedules a single idle source on the agent's context, and that source
 * empties the queue. Signals raised on another thread take the same path to the manager. The
 * thread is started first, then the agent is created and told to gather; closing ends the loop,
 * after which the thread refuses new tasks, finishes the queued ones and releases the agent.
 */
#include "nice_agent_thread.hpp"

#include "multiplayer/juice/juice_manager.hpp"

#include <netdb.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <array>
#include <span>

namespace {

// libnice writes no parseable description for an unnamed stream.
constexpr const char *STREAM_NAME = "application";
// Counted from when the close task runs, not from the call to begin_close, so tasks queued ahead
// of it add to the wait.
constexpr guint CLOSE_TIMEOUT_MS = 3000;

// The numeric address of a host name (IPv4 preferred), or no value. Blocks
// for as long as the system's resolver takes.
std::optional<std::string> resolve_host(const std::string &p_host) {
	// A host with only an IPv6 address fails the first pass and is found by the second. A name
	// that does not exist is looked up twice.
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

} // namespace

// Members are initialised in the order of their declaration, so the context exists when the loop
// is made on it.
NiceAgentThread::NiceAgentThread(JuiceManager *p_manager) :
		manager(p_manager), context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}

NiceAgentThread::~NiceAgentThread() {
	// The thread uses the loop and the context until it ends, so it is joined before either
	// reference is dropped.
	if (thread.joinable()) {
		shut_down();
	}
	g_main_loop_unref(loop);
	g_main_context_unref(context);
}

void NiceAgentThread::drain_tasks() {
	while (true) {
		std::function<void()> task;
		{
			std::lock_guard lock(tasks_mutex_);
			if (tasks_.empty()) {
				// Cleared under the same lock that found the queue empty: a later post sees false
				// and schedules a new source, so no task is left stranded.
				drain_scheduled_ = false;
				return;
			}
			task = std::move(tasks_.front());
			tasks_.pop_front();
		}
		// Runs with the lock released, since a task may itself call post, which takes the same
		// mutex.
		task();
	}
}

gboolean NiceAgentThread::on_tasks_ready(gpointer p_self) {
	static_cast<NiceAgentThread *>(p_self)->drain_tasks();
	return G_SOURCE_REMOVE;
}

void NiceAgentThread::run() {
	// This also makes the thread the context's owner until the pop, so on_own_thread still holds
	// in the drain after the loop has returned.
	g_main_context_push_thread_default(context);
	g_main_loop_run(loop);
	{
		// From here a post either got its task in before the drain below or returns false.
		std::lock_guard lock(tasks_mutex_);
		accepting_ = false;
	}
	// Whatever was posted before the loop stopped still runs, so that no
	// caller waits for ever.
	drain_tasks();
	// Released only after the drain, as the queued tasks may still use the agent.
	if (agent != nullptr) {
		g_object_unref(agent);
		agent = nullptr;
	}
	// Dispatches what is still ready without blocking, such as an idle source whose tasks the
	// drain has already run; it finds an empty queue.
	while (g_main_context_iteration(context, FALSE)) {
	}
	g_main_context_pop_thread_default(context);
}

void NiceAgentThread::on_closed(GObject *, GAsyncResult *, gpointer p_self) {
	auto *self = static_cast<NiceAgentThread *>(p_self);
	// A null function detaches cb_recv.
	nice_agent_attach_recv(self->agent, self->stream, COMPONENT_ID, self->context, nullptr, nullptr);
	if (self->close_timeout_ != 0) {
		// The timer is looked up in its own context because g_source_remove searches only the
		// default one. A non-zero id means that it has not fired.
		GSource *timeout = g_main_context_find_source_by_id(self->context, self->close_timeout_);
		if (timeout != nullptr) {
			g_source_destroy(timeout);
		}
		self->close_timeout_ = 0;
	}
	g_main_loop_quit(self->loop);
}

gboolean NiceAgentThread::on_close_timeout(gpointer p_self) {
	auto *self = static_cast<NiceAgentThread *>(p_self);
	self->close_timeout_ = 0;
	g_main_loop_quit(self->loop);
	return G_SOURCE_REMOVE;
}

void NiceAgentThread::cb_state_changed(NiceAgent *, guint, guint, guint p_state, gpointer p_self) {
	auto *self = static_cast<NiceAgentThread *>(p_self);
	if (!self->on_own_thread()) {
		self->post([self, p_state] { self->manager->on_juice_state_changed(self, p_state); });
		return;
	}
	self->manager->on_juice_state_changed(self, p_state);
}

void NiceAgentThread::cb_candidate(NiceAgent *p_agent, NiceCandidate *p_candidate, gpointer p_self) {
	auto *self = static_cast<NiceAgentThread *>(p_self);
	// The text is made before any post, because the candidate is only lent for the duration of the
	// signal. libnice allocates the line, so it is freed here.
	gchar *line = nice_agent_generate_local_candidate_sdp(p_agent, p_candidate);
	std::string text = line != nullptr ? line : "";
	g_free(line);
	if (!self->on_own_thread()) {
		self->post([self, text] { self->manager->on_juice_candidate(self, text); });
		return;
	}
	self->manager->on_juice_candidate(self, text);
}

void NiceAgentThread::cb_gathering_done(NiceAgent *, guint, gpointer p_self) {
	auto *self = static_cast<NiceAgentThread *>(p_self);
	if (!self->on_own_thread()) {
		self->post([self] { self->manager->on_juice_gathering_done(self); });
		return;
	}
	self->manager->on_juice_gathering_done(self);
}

void NiceAgentThread::cb_recv(NiceAgent *, guint, guint, guint p_length, gchar *p_bytes, gpointer p_self) {
	auto *self = static_cast<NiceAgentThread *>(p_self);
	// Datagrams can still arrive while the close is under way, as this function stays attached
	// until then; they are dropped.
	if (self->closing) {
		return;
	}
	self->manager->on_juice_recv(self,
			std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(p_bytes), static_cast<size_t>(p_length)));
}

void NiceAgentThread::start() {
	thread = std::thread([this] { run(); });
}

bool NiceAgentThread::post(std::function<void()> p_task) {
	std::lock_guard lock(tasks_mutex_);
	if (!accepting_) {
		return false;
	}
	tasks_.push_back(std::move(p_task));
	// Three posts made before the thread gets to them attach one source, and its drain runs all
	// three in order.
	if (!drain_scheduled_) {
		drain_scheduled_ = true;
		GSource *source = g_idle_source_new();
		// Idle sources default to a lower priority, at which busy network sources could hold the
		// tasks back.
		g_source_set_priority(source, G_PRIORITY_DEFAULT);
		g_source_set_callback(source, &NiceAgentThread::on_tasks_ready, this, nullptr);
		g_source_attach(source, context);
		g_source_unref(source);
	}
	return true;
}

bool NiceAgentThread::create(const JuiceSettings &p_settings, bool p_controlling) {
	// A connected pair is kept alive by binding requests, each retransmitted
	// like a check, and fails when one goes unanswered through all of them.
	// Not by consent freshness: libnice sends a consent request once, without
	// retransmitting it, and drops the link 10 s after the last answer, so on
	// a link that loses a datagram in ten, one lost request or answer ends
	// the game about every other time.
	agent = nice_agent_new_full(context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE);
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
			"keepalive-conncheck", TRUE,
			nullptr);
	// With no address listed, libnice finds the local interfaces itself.
	for (const std::string &local : p_settings.local_addresses) {
		NiceAddress address;
		nice_address_init(&address);
		if (!nice_address_set_from_string(&address, local.c_str()) ||
				!nice_agent_add_local_address(agent, &address)) {
			return false;
		}
	}
	stream = nice_agent_add_stream(agent, 1);
	// Stream ids start at 1; 0 means failure. After a false return the agent stays set, and run
	// releases it.
	if (stream == 0 || !nice_agent_set_stream_name(agent, stream, STREAM_NAME)) {
		return false;
	}
	// Connected before gathering starts, so no candidate is missed. begin_close finds these
	// handlers again by their data pointer, this.
	g_signal_connect(agent, "component-state-changed", G_CALLBACK(&NiceAgentThread::cb_state_changed), this);
	g_signal_connect(agent, "new-candidate-full", G_CALLBACK(&NiceAgentThread::cb_candidate), this);
	g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(&NiceAgentThread::cb_gathering_done), this);
	return nice_agent_attach_recv(agent, stream, COMPONENT_ID, context, &NiceAgentThread::cb_recv, this) != FALSE;
}

bool NiceAgentThread::gather(const std::string &p_stun_host, uint16_t p_stun_port,
		const std::vector<RelayInfo> &p_relays) {
	// libnice takes numeric addresses only.
	if (!p_stun_host.empty()) {
		const std::optional<std::string> address = resolve_host(p_stun_host);
		if (address.has_value()) {
			g_object_set(agent, "stun-server", address->c_str(), "stun-server-port", static_cast<guint>(p_stun_port),
					nullptr);
		} else {
			SPDLOG_WARN("Failed to resolve STUN server {}", p_stun_host);
		}
	}
	// A relay that does not resolve is skipped: with three relays and one bad name, two are added
	// and gathering still starts.
	for (const RelayInfo &relay : p_relays) {
		const std::optional<std::string> address = resolve_host(relay.host);
		if (!address.has_value()) {
			SPDLOG_WARN("Failed to resolve TURN server {}", relay.host);
			continue;
		}
		nice_agent_set_relay_info(agent, stream, COMPONENT_ID, address->c_str(), relay.port, relay.username.c_str(),
				relay.password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
	}
	return nice_agent_gather_candidates(agent, stream) != FALSE;
}

void NiceAgentThread::begin_close() {
	if (close_begun_.exchange(true)) {
		return;
	}
	// Quitting from a task also covers a thread that has only just started, as a quit before
	// g_main_loop_run would be lost.
	const bool posted = post([this] {
		closing = true;
		// Without an agent there is no close to wait for.
		if (agent == nullptr) {
			g_main_loop_quit(loop);
			return;
		}
		g_signal_handlers_disconnect_matched(agent, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
		// The receive function stays attached until the close completes:
		// libnice waits longer for the relay otherwise.
		nice_agent_close_async(agent, &NiceAgentThread::on_closed, this);
		// In case the close never completes (the relay is gone).
		GSource *timeout = g_timeout_source_new(CLOSE_TIMEOUT_MS);
		g_source_set_callback(timeout, &NiceAgentThread::on_close_timeout, this, nullptr);
		close_timeout_ = g_source_attach(timeout, context);
		g_source_unref(timeout);
	});
	if (!posted) {
		g_main_loop_quit(loop);
	}
}

// Can be called again: the second call finds the close begun and the thread no longer joinable.
void NiceAgentThread::shut_down() {
	begin_close();
	if (thread.joinable()) {
		thread.join();
	}
}
