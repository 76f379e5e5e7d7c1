// The sync coordinator's two paths against what they are built from, in one
// run:
// - outgoing: events per second from send_nat_message until the datagram has
//   left through the ICE transport (a connected loopback stream), beside the
//   bare transport and a bare oneTBB queue with a semaphore and a thread;
// - incoming: datagrams per second from the transport's message callback to
//   the observer, beside a bare queue, semaphore and thread that verify;
// - latency: from send_nat_message in this process to _process of the other
//   player's node in a second process (a game running at 60 frames per
//   second), over a stream through a coturn relay on 127.0.0.1.
// Nothing leaves loopback.
#include "multiplayer/ice_test_peer.hpp"
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "util/logger.hpp"
#include "util/scalable_memory.hpp"
#include "util/semaphore.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

// Measures the coordinator by counting at the far end of each path. Game builds one player's node
// tree and Peer the other side. The throughput benchmarks push a batch, raise a running target by
// the batch size and block in wait_for until an atomic counter reaches it, so an iteration ends
// when the work is done and not when it is queued. The outgoing coordinator and bare-queue runs
// watch CountingICEManager, the incoming ones CountingObserver. The latency benchmark matches
// timestamps from a child process instead. A larger BATCH spreads the cost of the final wait over
// more messages.
constexpr int BATCH = 256;
// Ids as this process sees them. The other side is always set up with the two swapped, because
// each end names its stream after the player at the far end.
constexpr int64_t LOCAL = 1;
constexpr int64_t REMOTE = 2;

// Shared by Game and Peer, so both transports offer only the loopback address as a host candidate
// and the two can reach each other.
JuiceSettings loopback() {
	JuiceSettings settings;
	settings.local_addresses = { "127.0.0.1" };
	return settings;
}

// The transport, counting the datagrams that left through it.
class CountingICEManager : public JuiceManager {
public:
	// Written by whichever thread broadcasts and read by the benchmark thread, hence atomic.
	std::atomic<uint64_t> sent{ 0 };
	using JuiceManager::JuiceManager;
	bool broadcast(const uint8_t *p_bytes, uint32_t p_size) override {
		const bool ok = JuiceManager::broadcast(p_bytes, p_size);
		// Counted after the base call returns and whatever it returned, so a waiter never sees a
		// datagram counted before its send has finished. The release pairs with the acquire load
		// in wait_for.
		sent.fetch_add(1, std::memory_order_release);
		return ok;
	}
};

// Waits, bounded, until the counter reaches the target.
bool wait_for(const std::atomic<uint64_t> &p_counter, uint64_t p_target) {
	// Each call gets a fresh ten seconds, so the limit applies to one batch and not to the whole
	// benchmark.
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	// Compares with less-than because the counter may pass the target between two loads.
	while (p_counter.load(std::memory_order_acquire) < p_target) {
		if (std::chrono::steady_clock::now() > deadline) {
			return false;
		}
		// Yields instead of sleeping: a sleep would add its own granularity to the measured batch
		// time.
		std::this_thread::yield();
	}
	return true;
}

// Carries the progress of a negotiation from the transport's callbacks to the benchmark thread.
// The two flags are plain bools, so they are touched only under the mutex: the setters lock it,
// and wait evaluates its predicate while holding it.
struct Events {
	std::mutex mutex;
	std::condition_variable changed;
	bool gathered = false;
	bool connected = false;

	// Returns the predicate's last value, so false means that 15 seconds went by without it
	// holding. A flag set before the call is seen at once, since the predicate is checked before
	// the first sleep.
	template <typename Predicate>
	bool wait(Predicate p_predicate) {
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, 15s, p_predicate);
	}
	void gathering() {
		std::lock_guard lock(mutex);
		gathered = true;
		changed.notify_all();
	}
	void state(ICEConnectionState p_state) {
		std::lock_guard lock(mutex);
		// Latches: once CONNECTED has been reported, a later state does not clear the flag, so a
		// waiter that wakes late still sees that the connection was made.
		connected = connected || p_state == ICEConnectionState::CONNECTED;
		changed.notify_all();
	}
};

// Both handlers keep a reference to p_events, so it has to outlive their use by the manager.
// Install them before create_stream, or the end of gathering could be reported to nobody and the
// wait would run out.
void install_negotiation_handlers(NetworkTraversalManager &p_manager, Events &p_events) {
	p_manager.set_on_candidate_gathering_complete([&p_events](int64_t, int64_t, bool) { p_events.gathering(); });
	p_manager.set_on_candidate_state_changed(
			[&p_events](int64_t, int64_t, ICEConnectionState p_state) { p_events.state(p_state); });
}

// A stream over host candidates only (no STUN server, no relay).
ICEOptions host_options(int64_t p_local, int64_t p_remote) {
	ICEOptions o;
	o.stream_id = 1;
	// player_id is the far end. That is why the SDP lookups and connect calls on this side are
	// keyed by REMOTE and those on the other side by LOCAL.
	o.player_id = p_remote;
	o.local_player_id = p_local;
	return o;
}

// Counts what reaches it, on the coordinator's incoming thread.
class CountingObserver : public NetworkMessageObserver {
public:
	std::atomic<uint64_t> received{ 0 };
	// Names just the type that actioned() builds. Sending another kind of event in the incoming
	// benchmark would mean adding its type here, or the coordinator run would wait for messages it
	// has not asked for.
	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override {
		return { flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED };
	}
	void unsafe_process_network_event(IncomingMessage &&p_message) override {
		// Forces the decoded message to be looked up, so the compiler cannot drop the access.
		benchmark::DoNotOptimize(p_message.get_message());
		received.fetch_add(1, std::memory_order_release);
	}
};

// This player's game: the singletons in the project's order, two players in
// the session, and the coordinator over a counting transport.
struct Game {
	// Declared first, so it exists before the constructor asks for the tree and is destroyed after
	// the other members. The pointers below are plain views that Game never deletes.
	standin::EngineHost host;
	GameSessionData *session = nullptr;
	NetworkTraversalManager *traversal = nullptr;
	CountingICEManager *ice = nullptr;
	GameSyncCoordinator *coordinator = nullptr;

	Game() {
		// Google Benchmark may call a benchmark function several times while it settles the
		// iteration count, and several functions build a Game. The function-local static makes the
		// registration run once per process.
		static const bool registered = [] {
			ClassDB::register_runtime_class<NetworkTraversalManager>();
			ClassDB::register_runtime_class<GameSyncCoordinator>();
			ClassDB::register_runtime_class<GameSessionData>();
			ClassDB::register_runtime_class<GlobalSignalCarrier>();
			return true;
		}();
		(void)registered;
		Window *root = host.tree()->get_root();
		auto *carrier = memnew(GlobalSignalCarrier);
		carrier->set_name("SignalCarrier");
		root->add_child(carrier);
		session = memnew(GameSessionData);
		session->set_name("GameSessionData");
		root->add_child(session);
		// The factory captures this in order to fill in ice, so a Game must stay at its address
		// while the factory can still be called.
		traversal = memnew(NetworkTraversalManager([this](const ICEGatheringCallback &p_gathering,
														   const ICEStateCallback &p_state, const ICEMessageCallback &p_message) {
			auto manager = std::make_unique<CountingICEManager>(p_gathering, p_state, p_message, loopback());
			// Keeps a plain pointer before the unique_ptr is handed back. The receiver owns the
			// transport; ice is valid only as long as it is kept there.
			ice = manager.get();
			return manager;
		}));
		traversal->set_name("GlobalNetworkTraversalManager");
		root->add_child(traversal);
		coordinator = memnew(GameSyncCoordinator);
		coordinator->set_name("GlobalGameSyncCoordinator");
		auto *timer = memnew(Timer);
		timer->set_name(GameSyncCoordinator::SYNC_TIMER_NAME);
		// The timer is attached under its expected name before the coordinator joins the tree, so
		// it is already a child when the coordinator enters.
		coordinator->add_child(timer);
		root->add_child(coordinator);
		GamePlayer local(LOCAL, "local", 1, true, 0, 0);
		GamePlayer remote(REMOTE, "remote", 1, false, 0, 1);
		session->add_player(local);
		session->add_player(remote);
	}

	// A stream to a bare transport in this process, over host candidates.
	bool connect_to(NetworkTraversalManager &p_other, Events &p_other_events) {
		// Replaces the handlers on this side for the length of the negotiation. The other side's
		// handlers were already installed by Peer's constructor.
		Events events;
		install_negotiation_handlers(*traversal, events);
		// Both streams are created before either wait, so the two sides gather at the same time.
		// The descriptions are read only after both have finished, when all host candidates are in
		// them.
		if (!traversal->create_stream(host_options(LOCAL, REMOTE)) ||
				!p_other.create_stream(host_options(REMOTE, LOCAL)) || !events.wait([&] { return events.gathered; }) ||
				!p_other_events.wait([&] { return p_other_events.gathered; })) {
			return false;
		}
		const std::string mine = traversal->get_ice_sdp_string(REMOTE).value_or("");
		const std::string theirs = p_other.get_ice_sdp_string(LOCAL).value_or("");
		// The descriptions are crossed: each side is given the text produced by the other one.
		traversal->connect_ice_player(REMOTE, theirs.c_str());
		p_other.connect_ice_player(LOCAL, mine.c_str());
		const bool ok = events.wait([&] { return events.connected; });
		// Runs whether or not the connection came up, because the handlers installed above refer
		// to the local events object, which ends with this function.
		coordinator->reclaim_ice_callbacks();
		return ok;
	}
};

// The other player: a bare transport that only counts.
struct Peer {
	// events and received are declared before manager, so they are destroyed after it and its
	// callbacks never outlive what they refer to.
	Events events;
	std::atomic<uint64_t> received{ 0 };
	NetworkTraversalManager manager{ [](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
											 const ICEMessageCallback &p_message) {
		return std::make_unique<JuiceManager>(p_gathering, p_state, p_message, loopback());
	} };

	Peer() {
		install_negotiation_handlers(manager, events);
		manager.set_on_message([this](int64_t, int64_t, std::span<const uint8_t>) { received.fetch_add(1); });
	}
};

// p_x makes a message recognisable: the latency benchmark puts the message's index there and finds
// it again in the child's report. The throughput benchmarks only need some value.
std::unique_ptr<game_events::GameEvent> actioned(float p_x) {
	auto event = std::make_unique<game_events::PlayerActionedEvent>();
	event->set_position(Vector3(p_x, 1, 2));
	event->set_velocity(Vector3(0.5f, 0, 0));
	return event;
}

// ---------------------------------------------------------------------------
// Outgoing

void BM_OutgoingThroughTheCoordinator(benchmark::State &p_state) {
	Game game;
	Peer peer;
	if (!game.connect_to(peer.manager, peer.events)) {
		p_state.SkipWithError("the peers did not connect");
		return;
	}
	// Starts from the current count rather than zero, so anything already sent while connecting is
	// not credited to the first batch.
	uint64_t target = game.ice->sent.load();
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; ++i) {
			game.coordinator->send_nat_message(actioned(static_cast<float>(i)));
		}
		target += BATCH;
		// With a starting count of 0, the first iteration waits for 256, the second for 512 and so
		// on.
		if (!wait_for(game.ice->sent, target)) {
			p_state.SkipWithError("the datagrams did not leave");
			return;
		}
	}
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()) * BATCH);
}
// The sending happens on another thread, so wall time is used; the CPU time of this thread would
// leave most of the work out.
BENCHMARK(BM_OutgoingThroughTheCoordinator)->MinTime(2.0)->UseRealTime();

// The same hand-over built by hand: a queue, a semaphore and a thread that
// serialises each event and sends it.
void BM_OutgoingThroughABareQueue(benchmark::State &p_state) {
	Game game;
	Peer peer;
	if (!game.connect_to(peer.manager, peer.events)) {
		p_state.SkipWithError("the peers did not connect");
		return;
	}
	ConcurrentQueue<std::unique_ptr<game_events::GameEvent>> queue;
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	std::atomic<bool> running{ true };
	std::thread sender([&] {
		flatbuffers::FlatBufferBuilder builder(1024);
		std::unique_ptr<game_events::GameEvent> event;
		while (running.load()) {
			builder.Clear();
			// One post matches one pushed event, so the thread sleeps while the queue is empty.
			// The extra post at shutdown finds nothing to pop, which is why a failed try_pop is
			// simply passed over.
			semaphore->wait();
			if (queue.try_pop(event) && event != nullptr) {
				const auto [bytes, size] = event->serialise(builder);
				game.traversal->broadcast(bytes, size);
			}
		}
	});
	uint64_t target = game.ice->sent.load();
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; ++i) {
			queue.push(actioned(static_cast<float>(i)));
			semaphore->post();
		}
		target += BATCH;
		if (!wait_for(game.ice->sent, target)) {
			p_state.SkipWithError("the datagrams did not leave");
			// Breaks rather than returns: the thread below must still be stopped and joined, since
			// destroying a joinable std::thread terminates the program.
			break;
		}
	}
	// The flag goes down before the post. In the other order the thread could wake, still read
	// true and block in wait again, and join would hang.
	running = false;
	semaphore->post();
	sender.join();
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()) * BATCH);
}
BENCHMARK(BM_OutgoingThroughABareQueue)->MinTime(2.0)->UseRealTime();

// The transport alone, sending bytes serialised beforehand.
void BM_OutgoingBareTransport(benchmark::State &p_state) {
	Game game;
	Peer peer;
	if (!game.connect_to(peer.manager, peer.events)) {
		p_state.SkipWithError("the peers did not connect");
		return;
	}
	// The builder lives outside the loop and is not cleared, so the serialised bytes stay valid
	// for every send.
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [bytes, size] = actioned(1)->serialise(builder);
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; ++i) {
			// broadcast is called on this thread, so its return ends the work and no counter has
			// to be waited for.
			benchmark::DoNotOptimize(game.traversal->broadcast(bytes, size));
		}
	}
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()) * BATCH);
}
BENCHMARK(BM_OutgoingBareTransport)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------------------
// Incoming

std::string datagram() {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [bytes, size] = actioned(3)->serialise(builder);
	// Copies the bytes out, because the builder that holds them is destroyed on return.
	return std::string(reinterpret_cast<const char *>(bytes), size);
}

// No stream is negotiated: the datagrams enter directly at the transport's message callback, so
// the network has no part in the result.
void BM_IncomingThroughTheCoordinator(benchmark::State &p_state) {
	Game game;
	CountingObserver observer;
	game.coordinator->register_observer(observer);
	const std::string bytes = datagram();
	const std::span<const uint8_t> view(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
	uint64_t target = 0;
	for (auto _ : p_state) {
		// As the ICE agent's thread hands them over.
		for (int i = 0; i < BATCH; ++i) {
			game.ice->on_message(REMOTE, 1, view);
		}
		target += BATCH;
		if (!wait_for(observer.received, target)) {
			p_state.SkipWithError("the datagrams did not arrive");
			// Leaves the loop instead of the function so that the observer is still unregistered.
			// It is declared after game and would otherwise be destroyed while the coordinator
			// still knew it.
			break;
		}
	}
	game.coordinator->unregister_observer(observer);
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()) * BATCH);
}
BENCHMARK(BM_IncomingThroughTheCoordinator)->MinTime(2.0)->UseRealTime();

// No Game is needed here. The observer is called directly by the receiving thread, without the
// lookup by event type.
void BM_IncomingThroughABareQueue(benchmark::State &p_state) {
	CountingObserver observer;
	ConcurrentQueue<IncomingMessage> queue;
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	std::atomic<bool> running{ true };
	std::thread receiver([&] {
		IncomingMessage message;
		while (running.load()) {
			semaphore->wait();
			// Only a message that passes verification is counted, so a malformed datagram would
			// show up as a timeout.
			if (queue.try_pop(message) && message.deserialise()) {
				observer.unsafe_process_network_event(std::move(message));
			}
		}
	});
	const std::string bytes = datagram();
	const std::span<const uint8_t> view(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
	uint64_t target = 0;
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; ++i) {
			queue.emplace(REMOTE, 1, view);
			semaphore->post();
		}
		target += BATCH;
		if (!wait_for(observer.received, target)) {
			p_state.SkipWithError("the datagrams did not arrive");
			break;
		}
	}
	running = false;
	semaphore->post();
	receiver.join();
	p_state.SetItemsProcessed(static_cast<int64_t>(p_state.iterations()) * BATCH);
}
BENCHMARK(BM_IncomingThroughABareQueue)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------------------
// Latency between two games

void BM_SendToProcessOfTheOtherGame(benchmark::State &p_state) {
	// Declared before the server that works in it, so the folder is removed only after the server
	// object is gone.
	qv_test::TempDir folder("qv-sync-bench");
	qv_test::TurnServer turn(folder.path());
	std::string error;
	if (!turn.start(&error)) {
		p_state.SkipWithError(error.c_str());
		return;
	}
	Game game;
	// The child gets REMOTE and then LOCAL, the mirror of the ids given to relay_options below.
	qv_test::LineProcess other({ QV_COORDINATOR_PEER_PROCESS, std::to_string(turn.port()), turn.username(),
			turn.password(), std::to_string(REMOTE), std::to_string(LOCAL), "1", "receiver", "timestamps" });
	Events events;
	install_negotiation_handlers(*game.traversal, events);
	if (!game.traversal->create_stream(qv_test::relay_options(turn, LOCAL, REMOTE, 1)) || !events.wait([&] { return events.gathered; })) {
		p_state.SkipWithError("gathering did not end");
		return;
	}
	const auto their_sdp = other.read_line("SDP ", 20s);
	if (!their_sdp) {
		p_state.SkipWithError("the other game sent no description");
		return;
	}
	// An SDP spans several lines while the pipe carries one line per message, so line ends travel
	// escaped. substr(4) drops the four characters of the "SDP " prefix.
	const std::string theirs = qv_test::unescape_line_ends(their_sdp->substr(4));
	game.traversal->connect_ice_player(REMOTE, theirs.c_str());
	other.write_line("SDP " + qv_test::escape_line_ends(game.traversal->get_ice_sdp_string(REMOTE).value_or("")));
	// Both ends must report the connection: this side through its callback, the child through its
	// pipe. Sending earlier could lose the first messages.
	if (!events.wait([&] { return events.connected; }) || !other.read_line("CONNECTED", 20s)) {
		p_state.SkipWithError("the games did not connect");
		return;
	}
	game.coordinator->reclaim_ice_callbacks();

	constexpr int MESSAGES = 200;
	std::vector<int64_t> sent(MESSAGES);
	std::vector<double> latencies_ms;
	for (auto _ : p_state) {
		for (int i = 0; i < MESSAGES; ++i) {
			// Stamped just before the send and stored by index, so that a reply can be matched
			// even if others were lost or arrived out of order.
			sent[static_cast<size_t>(i)] =
					std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
			game.coordinator->send_nat_message(actioned(static_cast<float>(i)));
			// Spreads the sends over at least 1.4 seconds (200 times 7 ms). At 60 frames per
			// second a frame lasts about 16.7 ms, so messages arrive at varying points within it.
			std::this_thread::sleep_for(7ms);
		}
		for (int i = 0; i < MESSAGES; ++i) {
			const auto applied = other.read_line("APPLIED ", 2s);
			// Stops at the first silence of two seconds, so lost messages cost one timeout and not
			// one each.
			if (!applied) {
				break;
			}
			long long sender = 0;
			int x = 0;
			char checks[8] = {};
			long long at = 0;
			// All four fields must parse, and x must be a valid index because it is used on sent.
			// %7s leaves room for the terminator in checks[8].
			if (std::sscanf(applied->c_str(), "APPLIED %lld %d %7s %lld", &sender, &x, checks, &at) == 4 && x >= 0 &&
					x < MESSAGES) {
				// Both stamps must be nanoseconds of the same monotonic clock, which holds for two
				// processes on one machine. Sent at 5,000,000 and applied at 14,000,000 gives 9
				// ms.
				latencies_ms.push_back(static_cast<double>(at - sent[static_cast<size_t>(x)]) / 1e6);
			}
		}
		if (latencies_ms.empty()) {
			p_state.SkipWithError("nothing was applied");
			return;
		}
		std::sort(latencies_ms.begin(), latencies_ms.end());
		// The reported time is the median, converted from milliseconds to the seconds that
		// SetIterationTime expects. With 200 samples it is element 100 of the sorted list.
		p_state.SetIterationTime(latencies_ms[latencies_ms.size() / 2] / 1e3);
	}
	p_state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
	// Relies on the sort above: 200 samples give index 180, and a single sample gives index 0. The
	// list cannot be empty here, since that case returned earlier.
	p_state.counters["p90_ms"] = latencies_ms[latencies_ms.size() * 9 / 10];
	p_state.counters["max_ms"] = latencies_ms.back();
	p_state.counters["applied"] = static_cast<double>(latencies_ms.size());
	other.write_line("QUIT");
	other.wait(10s);
}
// Manual time, because the wall time of an iteration is mostly the pauses between sends and the
// reading of replies. One iteration already holds all the samples.
BENCHMARK(BM_SendToProcessOfTheOtherGame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	init_logger();
	// The transports log every step; a benchmark only wants its table.
	spdlog::set_level(spdlog::level::err);
	// Takes the library's own flags out of argv, so it has to come before the run.
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
