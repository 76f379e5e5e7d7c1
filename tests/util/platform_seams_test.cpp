/*
 * Exercises the semaphore, the login name lookup and the string hash on the real platform. The
 * semaphore tests run real threads and count those that got past wait() in atomics, with short
 * sleeps that give a wrong wake-up time to show.
 */
#include "util/os_api.hpp"
#include "util/semaphore.hpp"
#include "util/string_hash.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SemaphoreTest, WaitBlocksUntilAPost) {
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	std::atomic<bool> passed{ false };
	std::thread waiter([&] {
		semaphore->wait();
		passed.store(true);
	});
	// A wait() that returns too early gets 50 ms to set the flag. A slow machine may hide such an
	// error, but cannot make a correct semaphore fail.
	std::this_thread::sleep_for(50ms);
	EXPECT_FALSE(passed.load());
	semaphore->post();
	waiter.join();
	EXPECT_TRUE(passed.load());
}

TEST(SemaphoreTest, CountsPostsMadeBeforeTheWaits) {
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	// No waiter exists yet, so both posts must be kept as a count.
	semaphore->post();
	semaphore->post();
	std::atomic<int> passed{ 0 };
	std::vector<std::thread> waiters;
	for (int i = 0; i < 3; ++i) {
		waiters.emplace_back([&] {
			semaphore->wait();
			passed.fetch_add(1);
		});
	}
	// The deadline allows for slow thread starts, and the later pause gives a third waiter the
	// chance to slip through wrongly.
	const auto deadline = std::chrono::steady_clock::now() + 5s;
	while (passed.load() < 2 && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(1ms);
	}
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(passed.load(), 2); // the third waits for a third post
	semaphore->post();
	for (auto &waiter : waiters) {
		waiter.join();
	}
	EXPECT_EQ(passed.load(), 3);

	// An initial count lets as many waits through at once.
	std::unique_ptr<Semaphore> ready = SemaphoreFactory::create_semaphore(2);
	ready->wait();
	ready->wait();
}

// As the coordinator uses it: many producers post, one consumer waits once
// per item.
TEST(SemaphoreTest, EveryPostWakesExactlyOneWait) {
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	constexpr int PRODUCERS = 4;
	constexpr int POSTS = 5000;
	std::vector<std::thread> producers;
	for (int p = 0; p < PRODUCERS; ++p) {
		producers.emplace_back([&] {
			for (int i = 0; i < POSTS; ++i) {
				semaphore->post();
			}
		});
	}
	// 4 x 5000 = 20000 posts meet as many waits, so one lost post would leave the last wait()
	// blocked.
	for (int i = 0; i < PRODUCERS * POSTS; ++i) {
		semaphore->wait();
	}
	for (auto &producer : producers) {
		producer.join();
	}
}

TEST(OsAPITest, ReportsTheLogInNameOrNone) {
	std::unique_ptr<OsAPI> os = OsAPIFactory::get_os_api();
	os->initialise_sockets();
	// getlogin() may return null, for example without a terminal, so the expectation follows the
	// environment.
	const char *login = getlogin();
	const std::optional<std::string> name = os->get_user_name();
	if (login == nullptr || *login == '\0') {
		EXPECT_EQ(name, std::nullopt);
	} else {
		EXPECT_EQ(name, std::string(login));
	}
	os->deinitialise_sockets();
}

TEST(StringHashTest, LooksStringKeysUpByView) {
	std::unordered_map<std::string, int, StringHash, std::equal_to<>> map{ { "soldier", 1 } };
	const std::string_view key = "soldier";
	EXPECT_EQ(map.find(key)->second, 1);
	// Stored keys are hashed as strings and lookups as views; unequal hashes would make find()
	// miss.
	EXPECT_EQ(StringHash{}(key), std::hash<std::string>{}("soldier"));
}

} // namespace
