// Sending through the traversal manager against libnice's own send, both to
// one connected peer over loopback; and how long a stream takes to connect.
//
// The relay for the connection times is a coturn started on 127.0.0.1 (it
// needs `turnserver` on the path). Nothing leaves loopback.
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <benchmark/benchmark.h>
#include <nice/agent.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Both senders use this one size, so the two benchmarks put the same payload on the wire and their
// times can be compared.
constexpr size_t DATAGRAM_SIZE = 56;

// Limits gathering to the loopback address. With p_force_relay set, the relay is the path to be
// measured, so the caller must also hand TURN servers to the stream options.
JuiceSettings loopback(bool p_force_relay) {
	JuiceSettings settings;
	settings.local_addresses = { "127.0.0.1" };
	settings.force_relay = p_force_relay;
	return settings;
}

// One player's transport with its events.
struct Side {
	int64_t player_id;
	std::mutex mutex;
	std::condition_variable changed;
	bool gathered = false;
	bool connected = false;
	std::atomic<uint64_t> received{ 0 };
	// Declared last, so it is destroyed first: the callbacks set in the constructor use the mutex,
	// the condition variable and the counters above, which must outlive it.
	std::unique_ptr<NetworkTraversalManager> manager;

	Side(int64_t p_player_id, const JuiceSettings &p_settings) :
			player_id(p_player_id),
			manager(std::make_unique<NetworkTraversalManager>(
					[p_settings](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
							const ICEMessageCallback &p_message) {
						// The settings are captured by value, so this factory stays valid whenever
						// the manager calls it, even after the constructor's argument is gone.
						return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, p_settings);
					})) {
		// The callbacks are set before any stream exists, so no event can be missed. Flags change
		// under the mutex that wait() holds while it tests its predicate, which rules out a lost
		// wake-up.
		manager->set_on_candidate_gathering_complete([this](int64_t, int64_t, bool) {
			std::lock_guard lock(mutex);
			gathered = true;
			changed.notify_all();
		});
		manager->set_on_candidate_state_changed([this](int64_t, int64_t, ICEConnectionState p_state) {
			std::lock_guard lock(mutex);
			// Once true it stays true, so a waiter that looks late still sees the connection even
			// if the state has moved on since.
			connected = connected || p_state == ICEConnectionState::CONNECTED;
			changed.notify_all();
		});
		// Runs for each datagram, so it only bumps an atomic and takes no lock.
		manager->set_on_message([this](int64_t, int64_t, std::span<const uint8_t>) { received.fetch_add(1); });
	}

	template <typename Predicate>
	bool wait(Predicate p_predicate) {
		// The predicate runs with the mutex held and may read gathered and connected directly. The
		// result is false if it still does not hold after 15 seconds.
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(15), p_predicate);
	}
};

// Options are written from one side's point of view: options(1, 2, ...) is what player 1 uses to
// reach player 2, so player_id is 2 and local_player_id is 1. A null p_turn leaves the STUN and
// TURN fields at their defaults.
ICEOptions options(int64_t p_local, int64_t p_remote, const qv_test::TurnServer *p_turn) {
	ICEOptions o;
	o.stream_id = 1;
	o.player_id = p_remote;
	o.local_player_id = p_local;
	if (p_turn != nullptr) {
		// The one server is used in both roles, STUN and TURN, on the same host and port.
		o.stun_host = p_turn->host();
		o.stun_port = p_turn->port();
		o.turn_servers.push_back({ p_turn->host(), p_turn->port(), p_turn->username(), p_turn->password() });
	}
	return o;
}

// Creates both streams, exchanges the descriptions and waits for both ends to
// connect; the time from the first create_stream to the first end connected.
std::optional<std::chrono::nanoseconds> connect(Side &p_a, Side &p_b, const qv_test::TurnServer *p_turn) {
	const auto started = std::chrono::steady_clock::now();
	if (!p_a.manager->create_stream(options(p_a.player_id, p_b.player_id, p_turn)) ||
			!p_b.manager->create_stream(options(p_b.player_id, p_a.player_id, p_turn))) {
		return std::nullopt;
	}
	// Descriptions are read only after both sides have gathered, so that they carry the candidates
	// found.
	if (!p_a.wait([&] { return p_a.gathered; }) || !p_b.wait([&] { return p_b.gathered; })) {
		return std::nullopt;
	}
	// Each manager files its stream under the other player's id, so A's own description is asked
	// for with B's id and then given to B.
	const std::string sdp_a = p_a.manager->get_ice_sdp_string(p_b.player_id).value_or("");
	const std::string sdp_b = p_b.manager->get_ice_sdp_string(p_a.player_id).value_or("");
	p_a.manager->connect_ice_player(p_b.player_id, sdp_b.c_str());
	p_b.manager->connect_ice_player(p_a.player_id, sdp_a.c_str());
	// The results of the two connect calls are not looked at; an attempt that fails shows here as
	// a wait that runs out.
	if (!p_a.wait([&] { return p_a.connected; })) {
		return std::nullopt;
	}
	// The clock is read before B is waited for, so the figure covers gathering, exchange and A's
	// connection, but not the extra time B may take.
	const auto elapsed = std::chrono::steady_clock::now() - started;
	if (!p_b.wait([&] { return p_b.connected; })) {
		return std::nullopt;
	}
	return elapsed;
}

void BM_TraversalManagerBroadcast(benchmark::State &p_state) {
	Side a(1, loopback(false));
	Side b(2, loopback(false));
	if (!connect(a, b, nullptr)) {
		p_state.SkipWithError("the peers did not connect");
		return;
	}
	std::string datagram(DATAGRAM_SIZE, 'q');
	for (auto _ : p_state) {
		// DoNotOptimize keeps the result alive so the call cannot be dropped. Each iteration
		// counts as one item whatever broadcast returns.
		benchmark::DoNotOptimize(a.manager->broadcast(datagram));
	}
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()));
	// Read straight after the loop, while datagrams may still be on their way, so it can be lower
	// than the number of iterations. It shows how much of the sending really arrived.
	p_state.counters["received"] = static_cast<double>(b.received.load());
}
BENCHMARK(BM_TraversalManagerBroadcast)->MinTime(2.0);

// Two bare libnice agents, each with its own context and thread, connected
// over loopback host candidates.
struct BareAgent {
	// The context must be declared before the loop, since members are initialised in this order
	// and the loop is made from it.
	GMainContext *context = g_main_context_new();
	GMainLoop *loop = g_main_loop_new(context, FALSE);
	NiceAgent *agent = nullptr;
	guint stream = 0;
	std::thread thread;
	std::mutex mutex;
	std::condition_variable changed;
	bool gathered = false;
	bool ready = false;
	std::atomic<uint64_t> received{ 0 };

	explicit BareAgent(bool p_controlling) {
		agent = nice_agent_new_full(context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE);
		// UPnP and ICE-TCP are off, which leaves plain UDP candidates. Exactly one of the two
		// agents is made controlling, as ICE expects. The nullptr ends the variadic property list.
		g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, "controlling-mode", p_controlling, nullptr);
		NiceAddress local;
		nice_address_init(&local);
		nice_address_set_from_string(&local, "127.0.0.1");
		// With an address given explicitly, libnice derives its host candidates from it instead of
		// looking up all the machine's interfaces.
		nice_agent_add_local_address(agent, &local);
		stream = nice_agent_add_stream(agent, 1);
		// The stream needs a name for the SDP calls: parsing a remote SDP matches media to streams
		// by it, so both agents must use the same one.
		nice_agent_set_stream_name(agent, stream, "application");
		// The unary plus turns the captureless lambda into a plain function pointer, which
		// G_CALLBACK can cast; the object comes back through the user data pointer.
		g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(+[](NiceAgent *, guint, gpointer p_self) {
			auto *self = static_cast<BareAgent *>(p_self);
			std::lock_guard lock(self->mutex);
			self->gathered = true;
			self->changed.notify_all();
		}), this);
		g_signal_connect(agent, "component-state-changed",
				G_CALLBACK(+[](NiceAgent *, guint, guint, guint p_state, gpointer p_self) {
					auto *self = static_cast<BareAgent *>(p_self);
					std::lock_guard lock(self->mutex);
					self->ready = self->ready || p_state == NICE_COMPONENT_STATE_READY;
					self->changed.notify_all();
				}),
				this);
		nice_agent_attach_recv(agent, stream, 1, context,
				+[](NiceAgent *, guint, guint, guint, gchar *, gpointer p_self) {
					static_cast<BareAgent *>(p_self)->received.fetch_add(1);
				},
				this);
		// Started last, when the members are built and the signals and receive callback are
		// attached, so nothing the loop dispatches can meet a half-built object.
		thread = std::thread([this] {
			g_main_context_push_thread_default(context);
			g_main_loop_run(loop);
			g_main_context_pop_thread_default(context);
		});
	}

	~BareAgent() {
		// The order matters: the loop is told to quit and its thread joined before the agent, loop
		// and context are released, because the thread uses them until it ends.
		g_main_loop_quit(loop);
		thread.join();
		g_object_unref(agent);
		g_main_loop_unref(loop);
		g_main_context_unref(context);
	}

	// Runs a libnice call on the agent's thread and waits for it.
	template <typename F>
	void on_thread(F p_function) {
		std::promise<void> done;
		// The task lives on the caller's stack and is passed by address, which works only because
		// the caller blocks on the future below until it has run.
		auto task = [&] {
			p_function();
			done.set_value();
		};
		g_main_context_invoke(context, +[](gpointer p_task) -> gboolean {
			(*static_cast<decltype(task) *>(p_task))();
			// Removes the source after one run; otherwise the context would call the task again
			// after its stack frame is gone.
			return G_SOURCE_REMOVE;
		}, &task);
		done.get_future().wait();
	}

	template <typename Predicate>
	bool wait(Predicate p_predicate) {
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(15), p_predicate);
	}
};

void BM_NiceAgentSend(benchmark::State &p_state) {
	BareAgent a(true);
	BareAgent b(false);
	a.on_thread([&] { nice_agent_gather_candidates(a.agent, a.stream); });
	b.on_thread([&] { nice_agent_gather_candidates(b.agent, b.stream); });
	if (!a.wait([&] { return a.gathered; }) || !b.wait([&] { return b.gathered; })) {
		p_state.SkipWithError("gathering did not end");
		return;
	}
	// Generated after gathering, so the text holds the candidates. The strings are freed only once
	// both on_thread calls have returned, since the lambdas read them by reference.
	gchar *sdp_a = nice_agent_generate_local_sdp(a.agent);
	gchar *sdp_b = nice_agent_generate_local_sdp(b.agent);
	a.on_thread([&] { nice_agent_parse_remote_sdp(a.agent, sdp_b); });
	b.on_thread([&] { nice_agent_parse_remote_sdp(b.agent, sdp_a); });
	g_free(sdp_a);
	g_free(sdp_b);
	if (!a.wait([&] { return a.ready; }) || !b.wait([&] { return b.ready; })) {
		p_state.SkipWithError("the agents did not connect");
		return;
	}
	std::string datagram(DATAGRAM_SIZE, 'q');
	for (auto _ : p_state) {
		// Sends on component 1, the only one the stream was created with, and uses the return
		// value so the call is kept.
		benchmark::DoNotOptimize(nice_agent_send(a.agent, a.stream, 1, DATAGRAM_SIZE, datagram.data()));
	}
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()));
	p_state.counters["received"] = static_cast<double>(b.received.load());
}
BENCHMARK(BM_NiceAgentSend)->MinTime(2.0);

// From the first create_stream to connected, with host candidates only or
// with every path through the relay.
void BM_TimeToConnected(benchmark::State &p_state) {
	// Argument 0 measures host candidates, 1 the relay. The server object exists in both cases but
	// is started only for the relay.
	const bool relay = p_state.range(0) != 0;
	qv_test::TempDir folder("qv-ice-bench");
	qv_test::TurnServer turn(folder.path());
	if (relay) {
		std::string error;
		if (!turn.start(&error)) {
			p_state.SkipWithError(error.c_str());
			return;
		}
	}
	for (auto _ : p_state) {
		// New sides for each iteration, so every measurement starts without gathered candidates or
		// an open connection.
		Side a(1, loopback(relay));
		Side b(2, loopback(relay));
		const auto elapsed = connect(a, b, relay ? &turn : nullptr);
		if (!elapsed) {
			p_state.SkipWithError("the peers did not connect");
			return;
		}
		// Manual time in seconds: 250 ms measured by connect() is reported as 0.25. Building and
		// tearing down the sides is therefore left out.
		p_state.SetIterationTime(std::chrono::duration<double>(*elapsed).count());
	}
	p_state.SetLabel(relay ? "relay forced" : "host candidates");
}
BENCHMARK(BM_TimeToConnected)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	// The transports log every step; a benchmark only wants its table.
	spdlog::set_level(spdlog::level::err);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
