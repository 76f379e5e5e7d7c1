#include "util/os_api.hpp"
#include "util/semaphore.hpp"
#include "util/string_hash.hpp"

#include "support/thread_state.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// A thread that takes one unit of the semaphore; the tests see
// whether it sleeps in the wait or has passed.
class Waiter {
public:
	explicit Waiter(Semaphore &p_semaphore) :
			thread_([this, &p_semaphore] {
				id_.store(qv_test::current_thread_id());
				p_semaphore.wait();
				passed_.store(true);
			}) {}
	~Waiter() { thread_.join(); }

	// Waits (bounded) until the thread has passed or sleeps in the wait;
	// true when it sleeps there.
	bool blocks() const {
		EXPECT_TRUE(qv_test::wait_until([this] { return passed_.load() || (id_.load() != 0 && qv_test::is_asleep(id_.load())); }));
		return !passed_.load();
	}
	bool passes() const {
		return qv_test::wait_until([this] { return passed_.load(); });
	}

private:
	std::atomic<pid_t> id_{ 0 };
	std::atomic<bool> passed_{ false };
	std::thread thread_;
};

TEST(SemaphoreTest, WaitBlocksUntilAPost) {
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	Waiter waiter(*semaphore);
	EXPECT_TRUE(waiter.blocks());
	semaphore->post();
	EXPECT_TRUE(waiter.passes());
}

TEST(SemaphoreTest, CountsPostsMadeBeforeTheWaits) {
	std::unique_ptr<Semaphore> semaphore = SemaphoreFactory::create_semaphore(0);
	semaphore->post();
	semaphore->post();
	{
		Waiter first(*semaphore);
		Waiter second(*semaphore);
		EXPECT_TRUE(first.passes());
		EXPECT_TRUE(second.passes());
	}
	Waiter third(*semaphore);
	EXPECT_TRUE(third.blocks()) << "the third waits for a third post";
	semaphore->post();
	EXPECT_TRUE(third.passes());

	// An initial count lets as many waits through at once, and no more.
	std::unique_ptr<Semaphore> ready = SemaphoreFactory::create_semaphore(2);
	ready->wait();
	ready->wait();
	Waiter after(*ready);
	EXPECT_TRUE(after.blocks());
	ready->post();
}

// As the coordinator uses it: many producers post, one consumer waits once
// per item; no post lets two waits through.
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
	for (int i = 0; i < PRODUCERS * POSTS; ++i) {
		semaphore->wait();
	}
	for (auto &producer : producers) {
		producer.join();
	}
	Waiter one_more(*semaphore);
	EXPECT_TRUE(one_more.blocks()) << "every post was taken by exactly one wait";
	semaphore->post();
	EXPECT_TRUE(one_more.passes());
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
