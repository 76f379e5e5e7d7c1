/*
 * Checks that deferred calls made on other threads are queued and then run by the main loop.
 * Worker threads queue calls to a Collector by method name, and the test advances frames to
 * deliver them. One test checks the thread and the order within each source; the other frees the
 * target before delivery.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace godot;

namespace {

class Collector : public Node {
	GDCLASS(Collector, Node)

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("collect", "source", "sequence"), &Collector::collect); }

public:
	// Taken when the object is constructed, so a Collector must be created on the main thread. No
	// lock guards these fields, because collect should run only there.
	std::thread::id main_thread = std::this_thread::get_id();
	bool all_on_main = true;
	std::map<int64_t, std::vector<int64_t>> received;

	void collect(int64_t p_source, int64_t p_sequence) {
		all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
		received[p_source].push_back(p_sequence);
	}
};

class DeferredThreadTest : public qv_test::EngineTest {
protected:
	static void SetUpTestSuite() { ClassDB::register_class<Collector>(); }
};

TEST_F(DeferredThreadTest, CallsFromOtherThreadsRunOnTheMainThreadInOrder) {
	auto *collector = memnew(Collector);
	root()->add_child(collector);
	constexpr int THREADS = 4;
	constexpr int CALLS = 200;
	std::atomic<int> finished{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; ++t) {
		threads.emplace_back([collector, t, &finished] {
			for (int i = 0; i < CALLS; ++i) {
				collector->call_deferred("collect", int64_t(t), int64_t(i));
			}
			finished.fetch_add(1);
		});
	}
	// The main loop keeps running while the calls arrive.
	for (int frame = 0; frame < 100000 && finished.load() < THREADS; ++frame) {
		// The loop's frame limit keeps a stuck worker from making it spin forever.
		frames(1);
	}
	for (auto &thread : threads) {
		thread.join();
	}
	// Delivers calls queued after the last frame of the loop; the join guarantees that no more
	// will come.
	frames(1);

	EXPECT_TRUE(collector->all_on_main);
	ASSERT_EQ(collector->received.size(), static_cast<size_t>(THREADS));
	for (const auto &[source, sequence] : collector->received) {
		ASSERT_EQ(sequence.size(), static_cast<size_t>(CALLS)) << "from thread " << source;
		for (int i = 0; i < CALLS; ++i) {
			EXPECT_EQ(sequence[i], i) << "first in, first out";
		}
	}
}

TEST_F(DeferredThreadTest, CallsToANodeFreedMeanwhileAreDropped) {
	auto *collector = memnew(Collector);
	root()->add_child(collector);
	std::thread sender([collector] {
		for (int i = 0; i < 50; ++i) {
			collector->call_deferred("collect", int64_t(0), int64_t(i));
		}
	});
	sender.join();
	// Freed after the sender has finished but before a frame runs, so its calls are still waiting.
	memdelete(collector);
	frames(1);
	EXPECT_EQ(standin::pending_deferred_calls(), 0u);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

} // namespace
