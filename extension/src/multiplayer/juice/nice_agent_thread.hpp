#pragma once

#include <glib.h>
#include <nice/agent.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

class JuiceManager;
struct JuiceSettings;

// A TURN relay; the host is a name or a numeric address.
struct RelayInfo {
	std::string host;
	uint16_t port;
	std::string username;
	std::string password;
};

// One libnice agent with its own GLib main context and the thread that runs
// it. Every libnice call that can raise a signal is made on that thread, so
// the manager's four handlers always run there.
class NiceAgentThread {
	// Tasks for the agent's thread. The queue is ours rather than one GLib
	// source per task, so that what a task reads is ordered by a lock that
	// ThreadSanitizer sees (GLib's are futexes it cannot).
	std::mutex tasks_mutex_;
	std::deque<std::function<void()>> tasks_; // guarded by tasks_mutex_
	bool accepting_ = true; // guarded by tasks_mutex_
	bool drain_scheduled_ = false; // guarded by tasks_mutex_
	guint close_timeout_ = 0; // agent thread only
	std::atomic<bool> close_begun_{ false };

	// Runs queued tasks until the queue is empty; on the agent's thread.
	void drain_tasks();
	void run();

	static gboolean on_tasks_ready(gpointer p_self);
	static void on_closed(GObject *p_source, GAsyncResult *p_result, gpointer p_self);
	static gboolean on_close_timeout(gpointer p_self);

	// libnice's signals. Each runs on the thread that made the libnice call
	// that raised it; one raised elsewhere is passed on to the agent's thread.
	static void cb_state_changed(NiceAgent *p_agent, guint p_stream, guint p_component, guint p_state, gpointer p_self);
	static void cb_candidate(NiceAgent *p_agent, NiceCandidate *p_candidate, gpointer p_self);
	static void cb_gathering_done(NiceAgent *p_agent, guint p_stream, gpointer p_self);
	static void cb_recv(NiceAgent *p_agent, guint p_stream, guint p_component, guint p_length, gchar *p_bytes,
			gpointer p_self);

public:
	static constexpr guint COMPONENT_ID = 1;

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

	explicit NiceAgentThread(JuiceManager *p_manager);
	~NiceAgentThread();
	NiceAgentThread(const NiceAgentThread &) = delete;
	NiceAgentThread &operator=(const NiceAgentThread &) = delete;

	void start();
	bool on_own_thread() const { return g_main_context_is_owner(context) != FALSE; }

	// Runs the task on the agent's thread; false once the agent is closed.
	bool post(std::function<void()> p_task);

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
	// component and attaches the receive function. No name is resolved here.
	bool create(const JuiceSettings &p_settings, bool p_controlling);
	// On the agent's thread: resolves the STUN server's and the relays' host
	// names (blocking only this agent), offers them to the agent and starts
	// gathering. False when gathering could not start.
	bool gather(const std::string &p_stun_host, uint16_t p_stun_port, const std::vector<RelayInfo> &p_relays);

	// From any thread, without waiting: the agent releases its relay
	// allocations (for at most one close time-out) and its loop ends. No
	// callback reaches the manager once the close has begun on the agent's
	// thread. Only the first call counts.
	void begin_close();
	// From any thread but the agent's own: begins the close and waits until
	// the agent's thread has ended.
	void shut_down();
};
