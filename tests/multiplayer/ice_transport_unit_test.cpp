/*
 * Exercises the parts of the transport that need no live agent: the mapping of raw connection
 * states, the route from the library's log to the default logger, the swapping of callbacks
 * between threads, and the manager's answers when it has no record of a player or an agent. The
 * first tests run tables of input and expected result, one case after another. The callback tests
 * drive ICECallback directly, while the last ones share a fixture whose callbacks and log capture
 * show what reached the outside.
 */
#include "multiplayer/juice/ice_callback.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "support/log_capture.hpp"
#include "util/enum_util.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The raw state is a plain integer, so values outside the known range can arrive. The row with 9
// pins the fallback: a number past 0 to 5 counts as FAILED, never as CONNECTED.
TEST(IceConnectionStateTest, OnlyReadyCountsAsConnected) {
	const struct {
		uint32_t nice_state;
		ICEConnectionState expected;
	} cases[] = {
		{ 0, ICEConnectionState::FAILED }, // disconnected
		{ 1, ICEConnectionState::CONNECTING }, // gathering
		{ 2, ICEConnectionState::CONNECTING }, // connecting
		{ 3, ICEConnectionState::CONNECTING }, // connected: a pair works, checks go on
		{ 4, ICEConnectionState::CONNECTED }, // ready
		{ 5, ICEConnectionState::FAILED }, // failed
		{ 9, ICEConnectionState::FAILED },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(JuiceManager::get_ice_connection_state(c.nice_state), c.expected) << "state " << c.nice_state;
	}
	EXPECT_EQ(EnumUtil::to_string(ICEConnectionState::CONNECTING), "CONNECTING");
	EXPECT_EQ(EnumUtil::to_string(ICEConnectionState::FAILED), "FAILED");
}

// Levels below INFO and NONE leave no trace, while a value outside the enum, here 42, is still
// logged, as info.
TEST(JuiceLoggerTest, MapsLevelsToTheDefaultLogger) {
	const struct {
		JuiceLogLevel level;
		const char *expected; // null: nothing logged
	} cases[] = {
		{ JuiceLogLevel::VERBOSE, nullptr },
		{ JuiceLogLevel::DEBUG, nullptr },
		{ JuiceLogLevel::INFO, "| info |" },
		{ JuiceLogLevel::WARN, "| warning |" },
		{ JuiceLogLevel::ERROR, "| error |" },
		{ JuiceLogLevel::FATAL, "| critical |" },
		{ JuiceLogLevel::NONE, nullptr },
		{ static_cast<JuiceLogLevel>(42), "| info |" },
	};
	for (const auto &c : cases) {
		// A scoped enum has no stream output, so the failure messages print its number.
		const int level = static_cast<int>(c.level);
		// A fresh capture for each case keeps the count of 1 below from including lines of earlier
		// cases, which all use the same text.
		qv_test::LogCapture log;
		JuiceManager::juice_logger(c.level, "libnice says hello");
		if (c.expected == nullptr) {
			EXPECT_FALSE(log.contains("libnice says hello")) << level;
		} else {
			EXPECT_EQ(log.count("libnice says hello"), 1u) << level;
			EXPECT_TRUE(log.contains(c.expected)) << level << ": " << log.text();
		}
	}
}

TEST(JuiceLoggerTest, LibnicesLogDomainsReachTheDefaultLoggerOnceInitialised) {
	ICEGatheringCallback gathering;
	ICEStateCallback state;
	ICEMessageCallback message;
	JuiceManager manager(gathering, state, message);
	EXPECT_TRUE(manager.static_init());
	// Initialising again must succeed too and must not double the output: each logged case below
	// expects exactly one line.
	EXPECT_TRUE(manager.static_init());
	// GLib's error level aborts the process whatever the handler does.
	const struct {
		const char *domain;
		GLogLevelFlags level;
		const char *expected; // null: nothing logged
	} cases[] = {
		{ "libnice", G_LOG_LEVEL_WARNING, "| warning |" },
		{ "libnice-stun", G_LOG_LEVEL_DEBUG, nullptr },
		{ "libnice-socket", G_LOG_LEVEL_INFO, "| info |" },
		{ "libnice", G_LOG_LEVEL_MESSAGE, "| info |" },
		{ "libnice-verbose", G_LOG_LEVEL_CRITICAL, "| error |" },
	};
	for (const auto &c : cases) {
		qv_test::LogCapture log;
		// The arguments go through GLib's printf-style formatting, so finding "socket 7 went away"
		// also shows that the handler receives the finished text.
		g_log(c.domain, c.level, "socket %d went away", 7);
		if (c.expected == nullptr) {
			EXPECT_EQ(log.text(), "") << c.domain << " " << c.level;
		} else {
			EXPECT_EQ(log.count("socket 7 went away"), 1u) << c.domain << " " << c.level;
			EXPECT_TRUE(log.contains(c.expected)) << c.domain << " " << c.level << ": " << log.text();
		}
	}
}

// A call holds the function for its whole length: once set() has returned,
// the function it replaced is never running and never called again. Each
// step waits until the callers have made many calls in the state before.
TEST(ICECallbackTest, ReplacedFunctionIsNeverCalledAfterTheSetterReturns) {
	// fetch_add returns the count before the addition, so exactly one call sees 1000, the 1001st.
	// Each semaphore is therefore released at most once, which a binary semaphore requires.
	constexpr int CALLS_PER_STEP = 1000;
	constexpr auto STEP_TIMEOUT = std::chrono::seconds(10);
	ICECallback<void(int64_t)> callback;
	std::atomic<bool> retired{ false };
	std::atomic<int> late_calls{ 0 };
	std::atomic<int> old_calls{ 0 };
	std::atomic<int> new_calls{ 0 };
	std::atomic<int> unset_calls{ 0 };
	std::binary_semaphore old_called{ 0 };
	std::binary_semaphore new_called{ 0 };
	std::binary_semaphore unset_called{ 0 };
	callback.set([&](int64_t) {
		// The flag is raised only after the replacing set() has returned, so a call that sees it
		// here has outlived its replacement.
		if (retired.load()) {
			late_calls.fetch_add(1);
		}
		if (old_calls.fetch_add(1) == CALLS_PER_STEP) {
			old_called.release();
		}
		std::this_thread::yield();
	});
	std::atomic<bool> running{ true };
	std::vector<std::thread> callers;
	for (int i = 0; i < 4; ++i) {
		callers.emplace_back([&] {
			// The bound ends the callers even if the flag is never cleared.
			for (int n = 0; n < 2000000 && running.load(); ++n) {
				// A call returns false when no function is set, and only those calls reach the
				// second counter.
				if (!callback(n) && unset_calls.fetch_add(1) == CALLS_PER_STEP) {
					unset_called.release();
				}
			}
		});
	}
	// EXPECT rather than ASSERT: returning early on a time-out would destroy joinable threads,
	// which terminates the process. The same holds for each wait up to the joins.
	EXPECT_TRUE(old_called.try_acquire_for(STEP_TIMEOUT));
	callback.set([&](int64_t) {
		if (new_calls.fetch_add(1) == CALLS_PER_STEP) {
			new_called.release();
		}
	});
	// Raising this before set() returned would count calls that the old function may still rightly
	// receive.
	retired.store(true);
	EXPECT_TRUE(new_called.try_acquire_for(STEP_TIMEOUT));
	callback.clear();
	EXPECT_FALSE(callback.is_set());
	// Read after clear() has returned, so the count must be final. The callers then make over 1000
	// more calls on the empty callback before it is compared again.
	const int calls_at_clear = new_calls.load();
	EXPECT_TRUE(unset_called.try_acquire_for(STEP_TIMEOUT));
	running.store(false);
	for (auto &caller : callers) {
		// The callers use this function's locals by reference, so they must end before it does.
		caller.join();
	}
	EXPECT_EQ(late_calls.load(), 0);
	EXPECT_GT(calls_at_clear, CALLS_PER_STEP);
	EXPECT_EQ(new_calls.load(), calls_at_clear);
	EXPECT_FALSE(callback(1));
}

// The callback from inside a call may call back into what the transport
// guards: here it replaces a different function, as the coordinator's
// handler disconnects a player from inside the state callback.
TEST(ICECallbackTest, CallMayReachOtherFunctions) {
	// first(7) passes 7 on to second and then clears second while first is still running, so seen
	// is 7 and the later second(8) finds no function and returns false.
	ICECallback<void(int64_t)> first;
	ICECallback<void(int64_t)> second;
	int64_t seen = 0;
	second.set([&](int64_t p_value) { seen = p_value; });
	first.set([&](int64_t p_value) {
		second(p_value);
		second.clear();
	});
	EXPECT_TRUE(first(7));
	EXPECT_EQ(seen, 7);
	EXPECT_FALSE(second(8));
}

// The manager is built on the callback objects, so they are declared before it and outlive it, as
// members are destroyed in reverse order. Tests may set the functions afterwards, and the manager
// still reaches them.
class JuiceManagerWithoutAgentsTest : public ::testing::Test {
protected:
	ICEGatheringCallback gathering_;
	ICEStateCallback state_;
	ICEMessageCallback message_;
	JuiceManager manager_{ gathering_, state_, message_ };
	qv_test::LogCapture log_;
	// Stands for an agent that has no record (one being destroyed): the
	// callbacks must not touch it.
	NiceAgentThread *const unknown_ = reinterpret_cast<NiceAgentThread *>(uintptr_t{ 0x10 });
};

TEST_F(JuiceManagerWithoutAgentsTest, QueriesForAnUnknownPlayerFailAsLogged) {
	const uint8_t bytes[3] = { 1, 2, 3 };
	// Three failed broadcasts in a row must leave a single warning, which the count below checks.
	for (int i = 0; i < 3; ++i) {
		EXPECT_FALSE(manager_.broadcast(bytes, 3));
	}
	EXPECT_TRUE(log_.contains("| warning | juice_manager.cpp:"));
	EXPECT_FALSE(log_.contains("| error |")) << "a broadcast to nobody fails nothing";
	EXPECT_EQ(log_.count("No Juice agents found to broadcast a message of length 3"), 1u) << "said once, not per packet";

	EXPECT_EQ(manager_.get_ice_sdp_string(5), std::nullopt);
	EXPECT_TRUE(log_.contains("Failed to get ICE SDP for player 5 as the player is not found"));
	EXPECT_EQ(manager_.get_stream_id(5), std::nullopt);

	EXPECT_FALSE(manager_.connect_ice_player(5, "v=0"));
	EXPECT_TRUE(log_.contains("Failed to find player id 5 when setting the SDP"));

	// Cleared so that the empty text below covers just the next two calls: disconnecting an
	// unknown player and stopping without agents are both silent.
	log_.clear();
	EXPECT_FALSE(manager_.disconnect_player(5));
	manager_.stop();
	EXPECT_EQ(log_.text(), "");
}

TEST_F(JuiceManagerWithoutAgentsTest, CallbacksOfAnAgentWithoutRecordAreLoggedAndIgnored) {
	std::vector<std::tuple<int64_t, int64_t, bool>> gathered;
	int states = 0;
	int messages = 0;
	gathering_.set([&](int64_t p_player, int64_t p_stream, bool p_ok) { gathered.emplace_back(p_player, p_stream, p_ok); });
	state_.set([&](int64_t, int64_t, ICEConnectionState) { ++states; });
	message_.set([&](int64_t, int64_t, std::span<const uint8_t>) { ++messages; });

	// Gathering is the exception among these callbacks: the end is still reported, as a failure
	// with player and stream 0, whereas state changes and messages from an unknown agent never
	// reach the functions set above.
	manager_.on_juice_gathering_done(unknown_);
	ASSERT_EQ(gathered.size(), 1u);
	EXPECT_EQ(gathered[0], std::make_tuple(int64_t{ 0 }, int64_t{ 0 }, false));
	EXPECT_TRUE(log_.contains("ICE gathering done from an unknown agent"));

	// Raw state 4 would map to CONNECTED for a known agent; here it shows up only in the log, by
	// its name "ready".
	manager_.on_juice_state_changed(unknown_, 4);
	EXPECT_EQ(states, 0);
	EXPECT_TRUE(log_.contains("ICE state changed from an unknown agent. State: ready"));

	// Only the length matters: the 4 in the expected log line comes from the size of this array.
	const uint8_t bytes[4] = {};
	manager_.on_juice_recv(unknown_, bytes);
	EXPECT_EQ(messages, 0);
	EXPECT_TRUE(log_.contains("| warning |"));
	EXPECT_TRUE(log_.contains("Received a message of length 4 from an unknown agent"));

	manager_.on_juice_candidate(unknown_, "a=candidate:1 1 UDP 1 127.0.0.1 5000 typ host");
	EXPECT_TRUE(log_.contains("ICE candidate discovered from an unknown agent. SDP: a=candidate:1 1 UDP"));
}

} // namespace
