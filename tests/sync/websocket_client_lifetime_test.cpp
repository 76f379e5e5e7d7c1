// Stopping and destroying the Sync client while it waits: on a name look-up
// that does not return, after its I/O thread has ended by itself, and from a
// handler of its own I/O thread.
#include "loopback_ports.hpp"
#include "silent_name_server.hpp"
#include "sync_test_support.hpp"

#include "support/log_capture.hpp"
#include "support/wait_until.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace qv_sync_test;
using qv_test::wait_until;
using testing::ElementsAre;

// The threads of this process, whichever thread asks.
std::size_t thread_count() {
	const std::filesystem::directory_iterator tasks("/proc/self/task");
	return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point p_start) {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p_start);
}

class WebsocketClientLifetimeTest : public testing::Test {
protected:
	void SetUp() override {
		test_pki();
		// A runtime that starts a thread of its own with the process's first
		// thread (ThreadSanitizer's) does so now, before any count is taken.
		std::thread([] {}).join();
	}
	qv_test::LogCapture log_;
};

struct HangingLookupCase {
	const char *name;
	bool stop_first;
	int disconnects;
};

void PrintTo(const HangingLookupCase &p_case, std::ostream *p_out) {
	*p_out << p_case.name;
}

class HangingLookupTest : public WebsocketClientLifetimeTest, public testing::WithParamInterface<HangingLookupCase> {};

// The look-up runs on the network library's resolver thread and is answered
// only at the end, long after the owner has let the client go: neither
// blocking_stop() nor the release waits for it. Once it is answered, every
// thread the client started ends (the sentinel that the answer reached a
// loop that reports nothing and frees what it holds).
TEST_P(HangingLookupTest, NeitherStopNorReleaseWaitsForTheLookUp) {
	const auto &param = GetParam();
	std::string skipped;
	std::chrono::milliseconds stop_time{ 0 };
	std::chrono::milliseconds release_time{ 0 };
	std::shared_ptr<ClientProbe> probe;
	// The client and its threads live in this thread's namespaces; what it
	// writes above is read here after the join.
	std::thread([&] {
		SilentNameServer names;
		if (!names.enter(skipped)) {
			return;
		}
		const std::size_t before = thread_count();
		TestClient test("sync.unanswered.test", 443);
		probe = test.probe;
		std::weak_ptr<SSLWebsocketClient> watch = test.client;
		test.client->start();
		ASSERT_TRUE(names.wait_query(WAIT)) << "the look-up never reached the name server";

		auto started = std::chrono::steady_clock::now();
		if (param.stop_first) {
			test.client->blocking_stop();
		}
		stop_time = since(started);
		started = std::chrono::steady_clock::now();
		test.client.reset();
		release_time = since(started);
		EXPECT_TRUE(watch.expired());
		EXPECT_GT(thread_count(), before) << "the look-up was not under way any more";

		EXPECT_TRUE(wait_until([&] {
			names.refuse_waiting();
			return thread_count() <= before;
		})) << "a thread of the client outlived its look-up";
	}).join();
	if (!skipped.empty()) {
		GTEST_SKIP() << skipped;
	}
	RecordProperty("blocking_stop_ms", static_cast<int>(stop_time.count()));
	RecordProperty("release_ms", static_cast<int>(release_time.count()));
	// A few milliseconds each, under the sanitizers too; the resolver would
	// wait 30 seconds for an answer.
	EXPECT_LT(stop_time, 1s);
	EXPECT_LT(release_time, 1s);
	EXPECT_EQ(probe->disconnected_count(), param.disconnects);
	EXPECT_TRUE(probe->errors().empty());
	EXPECT_EQ(probe->connected_count(), 0);
	EXPECT_FALSE(log_.contains("resolve: "));
	EXPECT_TRUE(log_.contains("Destroying SSLWebsocketClient"));
}

INSTANTIATE_TEST_SUITE_P(Owners, HangingLookupTest,
		testing::Values(HangingLookupCase{ "StopThenRelease", true, 1 },
				// Let go without stopping: the owner is told nothing more.
				HangingLookupCase{ "ReleaseWithoutStop", false, 0 }),
		[](const auto &p_info) { return std::string(p_info.param.name); });

// A failed connection leaves the loop without work: the I/O thread ends by
// itself, and the owner that lets go without blocking_stop() joins it.
TEST_F(WebsocketClientLifetimeTest, ReleaseAfterTheThreadEndedJoinsIt) {
	ClosedPort closed_port;
	const std::size_t before = thread_count();
	TestClient test("127.0.0.1", closed_port.port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_disconnected());
	// The network library's resolver thread stays with the loop.
	ASSERT_TRUE(wait_until([&] { return thread_count() <= before + 1; }));

	std::weak_ptr<SSLWebsocketClient> watch = test.client;
	test.client.reset();
	EXPECT_TRUE(watch.expired());
	EXPECT_THAT(test.probe->errors(), ElementsAre("connect"));
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_FALSE(log_.contains("Stopping the websocket client"));
	EXPECT_TRUE(log_.contains("Destroying SSLWebsocketClient"));
}

// The owner lets go during the TLS handshake; the handshake's handler holds
// the last reference, so the client is destroyed on its own I/O thread when
// the handshake fails. The thread then ends by itself and frees the rest.
TEST_F(WebsocketClientLifetimeTest, LastReferenceOnTheIoThreadLeavesTheThreadToEnd) {
	SilentListener listener;
	const std::size_t before = thread_count();
	TestClient test("127.0.0.1", listener.port());
	test.client->start();
	ASSERT_TRUE(listener.wait_client_bytes(WAIT));

	std::weak_ptr<SSLWebsocketClient> watch = test.client;
	test.client.reset();
	EXPECT_FALSE(watch.expired()) << "the pending handshake holds the client";
	listener.drop_connection();
	// The reference count is shared with the I/O thread, which drops the last
	// reference; the probe locks what the callbacks write.
	EXPECT_TRUE(wait_until([&] { return watch.expired() && thread_count() <= before; }));
	EXPECT_THAT(test.probe->errors(), ElementsAre("ssl_handshake"));
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_TRUE(log_.contains("Destroying SSLWebsocketClient"));
}

} // namespace
