#include "game_world.hpp"
#include "player_actioned.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"

#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <atomic>
#include <chrono>
#include <thread>

using namespace godot;

namespace {

using RomanSoldierManagerThreadedTest = qv_test::GameWorldTest;

// The sync coordinator's incoming thread hands states to the manager while the
// main thread makes and removes soldiers. A state that reached a soldier after
// its removal would be queued on a freed node.
TEST_F(RomanSoldierManagerThreadedTest, RoutingRacesNeitherCreationNorRemoval) {
	constexpr int ROUNDS = 40;
	RomanSoldierManager manager;
	manager.create_roman_soldier(1000, true);
	root()->add_child(manager.get_local_player());

	std::atomic<bool> stop{ false };
	std::atomic<int> sent{ 0 };
	// Stands in for the coordinator's incoming thread; it ends when told to or
	// after a bounded number of messages.
	std::thread incoming([&] {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		for (int i = 0; i < 1'000'000 && !stop.load() && std::chrono::steady_clock::now() < deadline; ++i) {
			manager.unsafe_process_network_event(qv_test::player_actioned(i % ROUNDS, Vector3(0.01f * (i % 7), 0, 0)));
			sent.fetch_add(1);
		}
	});

	for (int round = 0; round < ROUNDS; ++round) {
		RomanSoldier *soldier = manager.create_roman_soldier(round, false);
		ASSERT_NE(soldier, nullptr);
		root()->add_child(soldier);
		frames(1);
		EXPECT_TRUE(manager.remove_player(round));
		frames(1);
	}
	stop.store(true);
	incoming.join();
	EXPECT_GT(sent.load(), 0);
	EXPECT_EQ(manager.get_player_from_id(ROUNDS - 1), std::nullopt);
	EXPECT_NE(manager.get_local_player(), nullptr);
}

} // namespace
