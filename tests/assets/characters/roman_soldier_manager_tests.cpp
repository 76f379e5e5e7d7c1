/*
 * Exercises the soldier manager with real soldier scenes: which soldier it tracks for an id, how
 * it picks random and closest players, when removed soldiers are freed, and how network states
 * find their soldier. Messages are handed straight to the manager on the test's thread, and
 * frames(1) then lets queued states and deferred deletions take effect.
 */
#include "game_world.hpp"
#include "player_actioned.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"

#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <set>
#include <vector>

using namespace godot;

namespace {

class RomanSoldierManagerTest : public qv_test::GameWorldTest {
protected:
	// Soldiers made here that the manager does not track; freed at the end.
	std::vector<RomanSoldier *> untracked_;

	void TearDown() override {
		// These never entered the tree and the manager does not know them, so nobody else frees
		// them; it has to happen before the engine goes.
		for (RomanSoldier *soldier : untracked_) {
			memdelete(soldier);
		}
		GameWorldTest::TearDown();
	}

	// A soldier in the tree at a place, as the game screen adds it.
	RomanSoldier *spawn(RomanSoldierManager &p_manager, int64_t p_id, bool p_local, const Vector3 &p_at = Vector3()) {
		RomanSoldier *soldier = p_manager.create_roman_soldier(p_id, p_local);
		EXPECT_NE(soldier, nullptr);
		root()->add_child(soldier);
		// Follows add_child() because a global position needs the node to be inside the tree.
		soldier->set_global_position(p_at);
		soldier->set_remote_position(p_at);
		return soldier;
	}
};

TEST_F(RomanSoldierManagerTest, KeepsTheFirstSoldierOfAnIdAndTheLastLocalOne) {
	RomanSoldierManager manager;
	EXPECT_EQ(manager.get_local_player(), nullptr);
	EXPECT_EQ(manager.get_random_player(), nullptr);
	EXPECT_FALSE(manager.get_player_closest_to_point(Vector3()).has_value());

	RomanSoldier *remote = manager.create_roman_soldier(7, false);
	ASSERT_NE(remote, nullptr);
	EXPECT_FALSE(remote->is_inside_tree());
	EXPECT_EQ(remote->get_player_id(), 7);
	EXPECT_EQ(static_cast<int64_t>(remote->get_meta("player_id")), 7);
	EXPECT_FALSE(remote->is_local_authority());
	EXPECT_EQ(manager.get_local_player(), nullptr);

	// The same id again, now local: a new soldier is returned, but the id keeps pointing to the
	// first one, while the local player becomes the second.
	RomanSoldier *second = manager.create_roman_soldier(7, true);
	ASSERT_NE(second, nullptr);
	untracked_.push_back(second);
	EXPECT_NE(second, remote);
	EXPECT_TRUE(second->is_local_authority());
	EXPECT_EQ(manager.get_player_from_id(7), std::optional<Node3D *>(remote));
	EXPECT_EQ(manager.get_local_player(), second) << "an untracked local soldier is still the local one";
	EXPECT_EQ(manager.get_local_player_id(), 7);
	EXPECT_FALSE(manager.get_player_from_id(8).has_value());

	// Only the first soldier is tracked, so every draw must give it. Were both in an even draw, 20
	// draws would miss the second about once in a million runs.
	for (int i = 0; i < 20; ++i) {
		EXPECT_EQ(manager.get_random_player(), remote);
	}
	// Never added to the tree, so it is freed by hand; the second one is left to TearDown.
	memdelete(remote);
}

TEST_F(RomanSoldierManagerTest, RandomAndClosestPickAmongTheTrackedSoldiers) {
	RomanSoldierManager manager;
	// The middle soldier stands 10 units up, so that ignoring the height would change which one is
	// closest.
	RomanSoldier *local = spawn(manager, 1, true, Vector3(0, 0, 0));
	RomanSoldier *near_in_plan = spawn(manager, 2, false, Vector3(3, 10, 0));
	RomanSoldier *far_in_plan = spawn(manager, 3, false, Vector3(6, 0, 0));

	// All three axes count: the soldier above the point is further than it
	// looks from above.
	EXPECT_EQ(manager.get_player_closest_to_point(Vector3(2.9f, 0, 0)), std::optional<Node3D *>(local));
	EXPECT_EQ(manager.get_player_closest_to_point(Vector3(5, 0, 0)), std::optional<Node3D *>(far_in_plan));
	// One unit below the raised soldier, while both others are about 9.5 away.
	EXPECT_EQ(manager.get_player_closest_to_point(Vector3(3, 9, 0)), std::optional<Node3D *>(near_in_plan));

	std::set<RomanSoldier *> drawn;
	// Stops as soon as all three have been seen. With an even draw, 200 tries would miss one of
	// them with a chance of about 2 in 10^35, so the limit only ends the loop when a soldier is
	// never drawn.
	for (int i = 0; i < 200 && drawn.size() < 3; ++i) {
		drawn.insert(manager.get_random_player());
	}
	EXPECT_EQ(drawn, (std::set<RomanSoldier *>{ local, near_in_plan, far_in_plan }));
}

TEST_F(RomanSoldierManagerTest, RemovedPlayersAreFreedAtTheEndOfTheFrameAndGetNoMessages) {
	RomanSoldierManager manager;
	RomanSoldier *local = spawn(manager, 1, true);
	RomanSoldier *remote = spawn(manager, 2, false);
	// Ids are noted while the soldiers live, since the pointers must not be used once they are
	// freed.
	const uint64_t local_id = local->get_instance_id();
	const uint64_t remote_id = remote->get_instance_id();

	EXPECT_FALSE(manager.remove_player(9));
	EXPECT_TRUE(manager.remove_player(2));
	// The manager forgets the player at once, so a second removal finds nothing although the node
	// still exists.
	EXPECT_FALSE(manager.remove_player(2));
	EXPECT_FALSE(manager.get_player_from_id(2).has_value());
	// Dropped, not queued on a soldier that is about to go.
	manager.unsafe_process_network_event(qv_test::player_actioned(2, Vector3(1, 0, 0)));
	EXPECT_NE(ObjectDB::get_instance(remote_id), nullptr) << "freed only at the end of the frame";
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(remote_id), nullptr);

	// Removing the local player clears the local pointer at once too, before the node is freed.
	EXPECT_TRUE(manager.remove_player(1));
	EXPECT_EQ(manager.get_local_player(), nullptr);
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(local_id), nullptr);
	EXPECT_EQ(manager.get_random_player(), nullptr);
}

TEST_F(RomanSoldierManagerTest, RoutesAStateToTheSoldierOfThePeerThatSentIt) {
	RomanSoldierManager manager;
	EXPECT_EQ(manager.get_observed_events(),
			(std::unordered_set<flatice::GAME_MESSAGE_TYPE>{ flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED }));
	spawn(manager, 1, true);
	RomanSoldier *two = spawn(manager, 2, false);
	RomanSoldier *three = spawn(manager, 3, false);

	manager.unsafe_process_network_event(qv_test::player_actioned(3, Vector3(0.5f, 0, 0)));
	// Peer 4 has no soldier, so its state must be dropped; its different x of 0.25 would show up
	// if it reached another one.
	manager.unsafe_process_network_event(qv_test::player_actioned(4, Vector3(0.25f, 0, 0)));
	// The state is only queued on the soldier until a frame runs.
	frames(1);
	EXPECT_EQ(three->get_remote_position(), Vector3(0.5f, 0, 0));
	EXPECT_EQ(two->get_remote_position(), Vector3());
}

} // namespace
