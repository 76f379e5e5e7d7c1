// From the stand-in Sync service writing a message to "SYNC_MESSAGE_RECEIVED"
// on the main thread of a stand-in game: frames of one physics step of wall-
// clock time (60 per second), and frames run back to back, which leaves the
// transport and the hand-over alone. The service writes at moments that do
// not follow the frames.
//
// The manager takes its endpoint from the developer property file; without
// one that is localhost port 443. The program therefore runs in a network
// namespace of its own (it takes root), where the service listens on that
// port of a fresh loopback. Nothing leaves it.
#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "sync_service/sync_service.hpp"
#include "sync_service/test_pki.hpp"
#include "util/gd_util.hpp"
#include "util/logger.hpp"

#include "flatsync_finish.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <standin/engine_host.hpp>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using Clock = std::chrono::steady_clock;

namespace {

// Also the number of slots in arrived and written, and the upper bound for a valid sequence
// number.
constexpr int MESSAGES = 300;
// 1/60 of a second, 16666.7 microseconds, rounded up.
constexpr auto FRAME = std::chrono::microseconds(16667);

// Notes the arrival of every message on the main thread; the message's chat
// text is its sequence number.
class ArrivalListener : public Node {
	GDCLASS(ArrivalListener, Node)

protected:
	static void _bind_methods() {
		// Binding makes the method reachable by name, which the Callable in run_latency relies on.
		ClassDB::bind_method(D_METHOD("on_message", "message"), &ArrivalListener::on_message);
	}

public:
	SyncManager *manager = nullptr;
	std::vector<Clock::time_point> arrived = std::vector<Clock::time_point>(MESSAGES);
	int count = 0;
	bool welcomed = false;

	void on_message(const PackedByteArray &p_message) {
		// Taken before the message is parsed, so decoding does not count towards the latency.
		const Clock::time_point now = Clock::now();
		const auto message = manager->get_sync_message(p_message);
		if (!message.has_value()) {
			return;
		}
		const auto *chat = (*message)->message_as_RESPONSE_CHAT_MESSAGE();
		// Any valid message that is not a chat response with text is taken as the welcome; it sets
		// the flag and leaves count alone.
		if (chat == nullptr || chat->message() == nullptr) {
			welcomed = true;
			return;
		}
		const int sequence = std::atoi(chat->message()->c_str());
		// The number comes out of the message text and is used as an index, so it is checked
		// against the size of arrived first.
		if (sequence >= 0 && sequence < MESSAGES) {
			arrived[static_cast<size_t>(sequence)] = now;
			++count;
		}
	}
};

bool enter_own_network() {
	if (::unshare(CLONE_NEWNET) != 0) {
		return false;
	}
	// A new network namespace starts with its loopback interface down. The socket carries no data;
	// it only serves as a handle for the interface ioctls.
	const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
	ifreq request{};
	std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
	// The current flags are read first, so that IFF_UP is added to them and the others are kept.
	bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
	request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
	up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
	if (fd >= 0) {
		::close(fd);
	}
	return up;
}

struct Service {
	std::filesystem::path folder;
	std::unique_ptr<qv_sync_service::SyncService> service;

	Service() {
		std::string pattern = (std::filesystem::temp_directory_path() / "qv-sync-manager-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()) == nullptr) {
			throw std::runtime_error("no temporary folder");
		}
		folder = pattern;
		const auto pki = qv_sync_service::make_test_pki(folder);
		setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);
		qv_sync_service::ServiceOptions options;
		options.certificate_chain = pki.server_certificate;
		options.private_key = pki.server_key;
		// The port the manager uses by default. In the fresh namespace no other server can already
		// hold it.
		options.port = 443;
		options.lifetime = std::chrono::minutes(10);
		options.record_messages = false;
		service = std::make_unique<qv_sync_service::SyncService>(options);
		if (!service->start()) {
			throw std::runtime_error("the service did not start on 127.0.0.1 port 443");
		}
	}
	~Service() {
		service->stop();
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
};

// Writes the sequence number as the chat text: 17 becomes "17", which the listener turns back into
// index 17.
std::vector<std::uint8_t> chat(int p_sequence) {
	flatbuffers::FlatBufferBuilder builder;
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE,
			flatsync::CreateChatMessageResponseDirect(builder, 2, std::to_string(p_sequence).c_str()));
}

void run_latency(benchmark::State &p_state, bool p_realtime) {
	// Declared before the host, so it is destroyed after it: the game side goes away while the
	// service still exists.
	Service service;
	standin::EngineHost host;
	auto *manager = memnew(SyncManager);
	manager->set_name("SyncManager");
	host.tree()->get_root()->add_child(manager);
	auto *listener = memnew(ArrivalListener);
	listener->manager = manager;
	host.tree()->get_root()->add_child(listener);
	// Connected before start(), so that the welcome cannot arrive unheard.
	GDUtil::connect(manager, SyncManager::SIGNAL_MESSAGE_RECEIVED, Callable(listener, "on_message"), 0);

	manager->start();
	const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
	// Messages reach the listener on the main thread, so frames have to be run while waiting;
	// sleeping here would never let the welcome through. Gives up after 10 seconds.
	while (!listener->welcomed && Clock::now() < give_up) {
		host.run_frames(1, p_realtime);
	}
	if (!listener->welcomed || service.service->upgrade_requests().empty()) {
		p_state.SkipWithError("no welcome from the service");
		return;
	}
	// This run makes its own service and one manager, so the first upgrade request identifies the
	// connection to write to.
	const auto connection = service.service->upgrade_requests().front().connection;

	std::vector<double> latencies_ms;
	for (auto _ : p_state) {
		listener->count = 0;
		// The writer's thread fills written; the main thread reads it after
		// the join.
		std::vector<Clock::time_point> written(MESSAGES);
		std::atomic<bool> done{ false };
		std::thread writer([&] {
			// A fixed seed, so each run pauses in the same pattern.
			std::mt19937 random(7);
			// Pauses run from 0 to 33334 microseconds, about one frame on average, which spreads
			// the writes over all points of a frame. 300 messages take roughly 5 seconds, well
			// inside the 60-second deadline.
			std::uniform_int_distribution<int> pause_us(0, static_cast<int>(FRAME.count()) * 2);
			for (int i = 0; i < MESSAGES; ++i) {
				std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
				auto bytes = chat(i);
				// Stamped after the message is built and just before it is sent, so serialising is
				// left out.
				written[static_cast<size_t>(i)] = Clock::now();
				service.service->send(connection, std::move(bytes));
			}
			done = true;
		});
		const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
		// Runs frames until the writer has finished and all messages are counted, or the deadline
		// passes; lost messages therefore end the wait instead of blocking it.
		while ((!done || listener->count < MESSAGES) && Clock::now() < deadline) {
			host.run_frames(1, p_realtime);
		}
		writer.join();
		for (int i = 0; i < MESSAGES; ++i) {
			const auto at = listener->arrived[static_cast<size_t>(i)];
			// A slot that was never filled holds the clock's zero point, earlier than any write,
			// so messages that did not arrive are left out of the figures.
			if (at >= written[static_cast<size_t>(i)]) {
				latencies_ms.push_back(std::chrono::duration<double, std::milli>(at - written[static_cast<size_t>(i)]).count());
			}
		}
		if (latencies_ms.empty()) {
			p_state.SkipWithError("nothing arrived");
			return;
		}
		// The median here and the percentiles below are picked by index and need sorted values.
		std::sort(latencies_ms.begin(), latencies_ms.end());
		// Reports the median as the iteration's time, converted from milliseconds to the seconds
		// the library expects.
		p_state.SetIterationTime(latencies_ms[latencies_ms.size() / 2] / 1e3);
	}
	double sum = 0;
	for (double latency : latencies_ms) {
		sum += latency;
	}
	p_state.counters["mean_ms"] = sum / static_cast<double>(latencies_ms.size());
	p_state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
	// With all 300 values this is index 270, and the p99 below is index 297; integer division
	// keeps both below the size.
	p_state.counters["p90_ms"] = latencies_ms[latencies_ms.size() * 9 / 10];
	p_state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
	p_state.counters["max_ms"] = latencies_ms.back();
	// The number of latencies measured; below 300 for the single iteration, it means messages were
	// missed.
	p_state.counters["received"] = static_cast<double>(latencies_ms.size());
	manager->close();
}

void BM_ServiceWriteToSignalAt60Fps(benchmark::State &p_state) {
	run_latency(p_state, true);
}
// One iteration is a whole run of 300 messages, so the time shown is the median latency and not
// the length of the run.
BENCHMARK(BM_ServiceWriteToSignalAt60Fps)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ServiceWriteToSignalFramesBackToBack(benchmark::State &p_state) {
	// Without real-time pacing a message hardly waits for the next frame, so the difference from
	// the 60 fps figure is mostly that wait.
	run_latency(p_state, false);
}
BENCHMARK(BM_ServiceWriteToSignalFramesBackToBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	init_logger();
	spdlog::set_level(spdlog::level::err);
	// Before any thread: the threads started later inherit the namespace.
	if (!enter_own_network()) {
		std::fprintf(stderr, "sync_manager_bench: needs a network namespace of its own (run as root)\n");
		return 1;
	}
	const GameDebugConfig &config = GameDebugConfig::get_instance();
	// The service listens only on localhost port 443, so any other endpoint would leave the
	// manager without it; the program stops before measuring.
	if (config.get_sync_host() != "localhost" || config.get_sync_port() != "443") {
		std::fprintf(stderr, "sync_manager_bench: the developer property file points elsewhere (%s:%s)\n",
				config.get_sync_host().c_str(), config.get_sync_port().c_str());
		return 1;
	}
	// Both classes must be registered before run_latency creates their nodes and connects the
	// signal by method name.
	ClassDB::register_runtime_class<SyncManager>();
	ClassDB::register_class<ArrivalListener>();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
