/*
 * Runs the falling spears manager in a small game world and checks where spears drop, whom they
 * kill, what is announced and how a peer's announcements are mirrored. Each test places enemies,
 * calls add_manager, then either fires the spawn timer through tick or queues a peer's message
 * through receive. A local spear is in the container as soon as tick returns, while a mirrored one
 * needs a frame first. The recording gateway keeps what the manager sends, and the world's bus
 * tells it who the soldier is, which enemy is nearest and whether the game is online.
 */
#include "combat_world.hpp"

#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <standin/text.hpp>

#include <flatice_generated.h>

#include <string>
#include <thread>
#include <vector>

using namespace godot;

namespace {

constexpr const char *MANAGER_SCENE = "res://assets/combat/falling_spear/falling_spears_manager.tscn";
// Enough physics frames for a spear to fall from the drop height and for its
// destroy timer to run out.
constexpr int MAX_FRAMES = 600;

// Keeps the order of the children, so a later index is a later spear. The pointers are not owned
// and go stale once a frame frees a spear.
std::vector<FallingSpear *> spears_in(const Node *p_container) {
	std::vector<FallingSpear *> spears;
	for (int32_t i = 0; i < p_container->get_child_count(); ++i) {
		if (auto *spear = Object::cast_to<FallingSpear>(p_container->get_child(i))) {
			spears.push_back(spear);
		}
	}
	return spears;
}

// The spear announcement a recorded event carries.
flatice::FallingSpearSpawned announced(game_events::GameEvent &p_event) {
	const std::vector<uint8_t> bytes = qv_test::serialise(p_event);
	const flatice::GameMessage *message = flatbuffers::GetRoot<flatice::GameMessage>(bytes.data());
	const flatice::FallingSpearSpawned *spawned = message->message_as_FALLING_SPEAR_SPAWNED();
	EXPECT_NE(spawned, nullptr);
	// The struct is copied out because spawned points into bytes, which is gone after the return.
	// A message of another type has already failed the expectation above and gives a default
	// struct, so nothing is read through null.
	return spawned != nullptr ? *spawned : flatice::FallingSpearSpawned();
}

class FallingSpearsTest : public qv_test::EngineTest {
protected:
	qv_test::CombatWorld world_;
	qv_test::RecordingGateway gateway_;
	FallingSpearsManager *manager_ = nullptr;
	Node *container_ = nullptr;

	static void SetUpTestSuite() { qv_test::CombatWorld::register_classes(); }

	void SetUp() override {
		// The engine has to be up first, since build needs the root to hang the world under.
		EngineTest::SetUp();
		world_.build(root());
	}

	// The manager from its scene, given the bus and the recording gateway as
	// the game screen would before it is ready.
	void add_manager() {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(MANAGER_SCENE);
		ASSERT_TRUE(scene.is_valid());
		manager_ = Object::cast_to<FallingSpearsManager>(scene->instantiate());
		ASSERT_NE(manager_, nullptr);
		manager_->set_game_message_bus(&world_.bus);
		manager_->set_network_message_gateway(&gateway_);
		// Entering the tree makes the manager ready, so whatever it reads at that moment has to be
		// set by now, including the bus's online flag.
		world_.world->add_child(manager_);
		container_ = manager_->get_node<Node>("SpearsContainer");
		ASSERT_NE(container_, nullptr);
	}

	// A tick of the spear timer, through its connection.
	void tick() { manager_->get_node<Timer>("SpearSpawnTimer")->emit_signal("timeout"); }

	// The condition is tested before each frame, so one that already holds costs no frame, and
	// once more after the last. It must not read a node that those frames may free.
	template <typename Condition>
	bool run_until(Condition p_condition) {
		for (int i = 0; i < MAX_FRAMES; ++i) {
			if (p_condition()) {
				return true;
			}
			frames(1);
		}
		return p_condition();
	}

	// Hands the message straight to the manager, past the coordinator. The sender and the player
	// named in the spear are separate arguments so that a test can make them disagree. The message
	// only waits in the manager's queue: a frame has to run before its effect shows.
	void receive(int64_t p_sender, int64_t p_spear_id, int64_t p_player_id, int64_t p_enemy_id) {
		game_events::FallingSpearSpawned event(p_spear_id, p_player_id, p_enemy_id);
		manager_->unsafe_process_network_event(qv_test::received(p_sender, qv_test::serialise(event)));
	}
};

TEST_F(FallingSpearsTest, ASpearFollowsTheNearestEnemyKillsItLandsOnTheIslandAndIsFreed) {
	Enemy *near = world_.add_enemy(11, Vector3(4, 0, -3));
	Enemy *far = world_.add_enemy(12, Vector3(40, 0, 40));
	ASSERT_NE(near, nullptr);
	ASSERT_NE(far, nullptr);
	add_manager();
	tick();

	const std::vector<FallingSpear *> spears = spears_in(container_);
	ASSERT_EQ(spears.size(), 1u);
	FallingSpear *spear = spears[0];
	EXPECT_EQ(standin::utf8(spear->get_name()), std::to_string(spear->get_spear_id()));
	// No frame has run since the tick, so the spear is still exactly at its drop point: the
	// enemy's x and z with the height replaced by DROP_HEIGHT.
	EXPECT_EQ(spear->get_global_position(), Vector3(4, FallingSpearsManager::DROP_HEIGHT, -3));
	EXPECT_EQ(spear->get_target_enemy_id(), 11);
	ASSERT_EQ(gateway_.sent.size(), 1u);
	const flatice::FallingSpearSpawned message = announced(*gateway_.sent[0]);
	EXPECT_EQ(message.spear_id(), spear->get_spear_id());
	EXPECT_EQ(message.player_id(), qv_test::CombatWorld::LOCAL_PLAYER_ID);
	EXPECT_EQ(message.enemy_id(), 11);

	// The enemy walks off: the spear keeps above its hit point in x and z
	// only, and falls on.
	near->set_global_position(Vector3(5, 0, -2));
	frames(1);
	// The expected x and z are read from the hit point after the frame instead of being written as
	// 5 and -2, so the check holds wherever that point lies on the enemy.
	const Vector3 hit_point = near->get_critical_hit_area();
	EXPECT_FLOAT_EQ(spear->get_global_position().x, hit_point.x);
	EXPECT_FLOAT_EQ(spear->get_global_position().z, hit_point.z);
	EXPECT_LT(spear->get_global_position().y, FallingSpearsManager::DROP_HEIGHT);

	ASSERT_TRUE(run_until([&] { return near->is_dead(); }));
	EXPECT_TRUE(far->is_alive());
	// The kill changes both bodies: the spear takes its spent layer and mask, and the enemy loses
	// one bit of its own mask. The spear itself goes on to the ground.
	EXPECT_EQ(spear->get_collision_layer(), FallingSpear::SPENT_COLLISION_LAYER);
	EXPECT_EQ(spear->get_collision_mask(), FallingSpear::SPENT_COLLISION_MASK);
	EXPECT_FALSE(near->get_collision_mask_value(FallingSpear::ENEMY_MASK_LAYER_OFF_ON_KILL));

	// Taken while the spear is still alive. The last wait looks the id up instead of using the
	// pointer, which dangles once the spear is freed.
	const uint64_t spear_instance = spear->get_instance_id();
	ASSERT_TRUE(run_until([&] { return spear->is_hit_ground(); }));
	EXPECT_FALSE(spear->is_falling());
	const Timer *destroy_timer = spear->get_node<Timer>("DestroyTimer");
	ASSERT_NE(destroy_timer, nullptr);
	// Landing starts the timer, and its running out is what frees the spear, so it must be
	// counting down here.
	EXPECT_FALSE(destroy_timer->is_stopped());
	ASSERT_TRUE(run_until([&] { return ObjectDB::get_instance(spear_instance) == nullptr; }));
}

TEST_F(FallingSpearsTest, SpearIdsCountUpAcrossGamesAndNameTheSpears) {
	ASSERT_NE(world_.add_enemy(11, Vector3(4, 0, -3)), nullptr);
	add_manager();
	tick();
	tick();
	const std::vector<FallingSpear *> spears = spears_in(container_);
	ASSERT_EQ(spears.size(), 2u);
	// Ids are compared with each other and not with fixed numbers, because the count goes on from
	// one manager to the next and so depends on the tests that ran before.
	EXPECT_EQ(spears[1]->get_spear_id(), spears[0]->get_spear_id() + 1);
	for (FallingSpear *spear : spears) {
		EXPECT_EQ(standin::utf8(spear->get_name()), std::to_string(spear->get_spear_id()));
	}

	// A later game's manager goes on counting.
	const int64_t last = spears[1]->get_spear_id();
	manager_->queue_free();
	// queue_free only takes effect at the end of a frame. Without this one the old manager would
	// still be in the tree when the new one is added.
	frames(1);
	add_manager();
	tick();
	ASSERT_EQ(spears_in(container_).size(), 1u);
	EXPECT_EQ(spears_in(container_)[0]->get_spear_id(), last + 1);
}

// Each tick lacks one thing: first there is no enemy, then only a dead one, then a living enemy
// but no soldier. No frame runs in between, so a spear dropped by one of them would still be there
// for the checks at the end.
TEST_F(FallingSpearsTest, NoSoldierOrNoLivingEnemyDropsNothing) {
	add_manager();
	tick();
	Enemy *dead = world_.add_enemy(11, Vector3(4, 0, -3));
	ASSERT_NE(dead, nullptr);
	dead->die(false);
	tick();
	world_.bus.local_player = nullptr;
	ASSERT_NE(world_.add_enemy(12, Vector3(1, 0, 1)), nullptr);
	tick();
	EXPECT_TRUE(spears_in(container_).empty());
	EXPECT_TRUE(gateway_.sent.empty());
}

TEST_F(FallingSpearsTest, AnnouncedDeathLetsOnlyThatEnemysSpearsFallStraightOn) {
	Enemy *first = world_.add_enemy(11, Vector3(4, 0, -3));
	ASSERT_NE(first, nullptr);
	add_manager();
	tick();
	Enemy *second = world_.add_enemy(12, Vector3(4, 0, -2.5));
	ASSERT_NE(second, nullptr);
	// With the first enemy dead, the bus has to answer with the second, so the next spear gets
	// target 12 while the first spear was dropped for 11.
	first->die(false);
	tick();
	const std::vector<FallingSpear *> spears = spears_in(container_);
	ASSERT_EQ(spears.size(), 2u);
	ASSERT_EQ(spears[1]->get_target_enemy_id(), 12);

	// As the enemy announces the end of its death: id and position.
	auto *carrier = root()->get_node<GlobalSignalCarrier>("SignalCarrier");
	carrier->emit_signal(GlobalSignalCarrier::SIGNAL_ENEMY_DIED, int64_t(11), Vector3(4, 0, -3));
	EXPECT_FALSE(spears[0]->has_target_enemy());
	EXPECT_EQ(spears[1]->get_target_enemy_id(), 12);

	// Had the spear kept its target, it would now be pulled towards x -10 and z 10. It stays at 4
	// and -3, where it was when the death was announced.
	first->set_global_position(Vector3(-10, 0, 10));
	frames(1);
	EXPECT_FLOAT_EQ(spears[0]->get_global_position().x, 4);
	EXPECT_FLOAT_EQ(spears[0]->get_global_position().z, -3);
}

TEST_F(FallingSpearsTest, AFreedEnemyIsNoLongerATarget) {
	Enemy *enemy = world_.add_enemy(11, Vector3(4, 0, -3));
	ASSERT_NE(enemy, nullptr);
	add_manager();
	tick();
	FallingSpear *spear = spears_in(container_).at(0);
	enemy->queue_free();
	// The enemy is freed at the end of the first frame; the second gives the spear a frame in
	// which its target is gone. The test announces no death, so the signal is not what clears the
	// target.
	frames(2);
	EXPECT_FALSE(spear->has_target_enemy());
	// An id of 0 stands for no target.
	EXPECT_EQ(spear->get_target_enemy_id(), 0);
	EXPECT_TRUE(spear->is_falling());
}

TEST_F(FallingSpearsTest, AnnouncedSpearsAreMirroredOverTheEnemyHere) {
	ASSERT_NE(world_.add_enemy(11, Vector3(4, 0, -3)), nullptr);
	add_manager();
	ASSERT_TRUE(manager_->is_processing());
	tick();
	const int64_t local_id = spears_in(container_).at(0)->get_spear_id();

	// The other peer's first spear has the same id as this peer's. It comes
	// through the coordinator from a thread of its own, as the incoming
	// thread hands it over; the manager's queue carries it to this thread.
	auto *coordinator = root()->get_node<GameSyncCoordinator>("GlobalGameSyncCoordinator");
	coordinator->register_observer(manager_);
	game_events::FallingSpearSpawned event(local_id, qv_test::CombatWorld::REMOTE_PLAYER_ID, 11);
	std::thread incoming([&] {
		coordinator->receive_nat_message(
				qv_test::received(qv_test::CombatWorld::REMOTE_PLAYER_ID, qv_test::serialise(event)));
	});
	// Joined before the frame runs, so the message is certain to be waiting in the queue when the
	// manager reads it.
	incoming.join();
	frames(1);
	coordinator->unregister_observer(manager_);

	const std::vector<FallingSpear *> spears = spears_in(container_);
	ASSERT_EQ(spears.size(), 2u);
	EXPECT_EQ(spears[1]->get_spear_id(), local_id);
	// Local spears are named by their id, and this id is taken, so the mirrored spear needs
	// another name to live beside it in the container.
	EXPECT_NE(spears[1]->get_name(), spears[0]->get_name());
	EXPECT_EQ(spears[1]->get_target_enemy_id(), 11);
	EXPECT_FLOAT_EQ(spears[1]->get_global_position().x, 4);
	EXPECT_FLOAT_EQ(spears[1]->get_global_position().z, -3);
	// Not an exact height, because the frame that created the spear may already have let it fall a
	// little.
	EXPECT_LE(spears[1]->get_global_position().y, FallingSpearsManager::DROP_HEIGHT);
	// Nothing is sent back.
	EXPECT_EQ(gateway_.sent.size(), 1u);
}

TEST_F(FallingSpearsTest, AnnouncementsThatCannotBeMirroredAreDropped) {
	ASSERT_NE(world_.add_enemy(11, Vector3(4, 0, -3)), nullptr);
	add_manager();
	qv_test::LogCapture log;
	constexpr int64_t REMOTE = qv_test::CombatWorld::REMOTE_PLAYER_ID;
	struct Case {
		const char *what;
		int64_t player_id;
		int64_t enemy_id;
		const char *logged; // empty when dropped silently
	};
	// In the first case the sender owns the spear but enemy 99 does not exist here, so it is
	// dropped without a word. In the second the sender is player 9 but the spear names player 7,
	// and a peer may only announce its own spears, so the refusal is logged.
	const Case cases[] = {
		{ "an enemy this peer does not have", REMOTE, 99, "" },
		{ "another player's spear", qv_test::CombatWorld::LOCAL_PLAYER_ID, 11, "Ignoring falling spear 5" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		log.clear();
		receive(REMOTE, 5, c.player_id, c.enemy_id);
		frames(1);
		EXPECT_TRUE(spears_in(container_).empty());
		if (*c.logged == '\0') {
			EXPECT_EQ(log.text(), "");
		} else {
			EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
		}
	}
}

// A peer announcing spears without end: no more than the cap fall at once,
// mirrored or local, and the cap is said once.
TEST_F(FallingSpearsTest, NoMoreThanTheCapOfSpearsFallAtOnce) {
	ASSERT_NE(world_.add_enemy(11, Vector3(4, 0, -3)), nullptr);
	add_manager();
	qv_test::LogCapture log;
	constexpr int64_t REMOTE = qv_test::CombatWorld::REMOTE_PLAYER_ID;
	for (int64_t spear = 1; spear <= FallingSpearsManager::MAX_LIVE_SPEARS + 30; ++spear) {
		receive(REMOTE, spear, REMOTE, 11);
	}
	// One frame is enough to reach the cap, so the manager's share of messages per frame is at
	// least as large as the cap.
	frames(1);
	EXPECT_EQ(spears_in(container_).size(), static_cast<size_t>(FallingSpearsManager::MAX_LIVE_SPEARS));
	const size_t announced = gateway_.sent.size();
	tick();
	EXPECT_EQ(spears_in(container_).size(), static_cast<size_t>(FallingSpearsManager::MAX_LIVE_SPEARS));
	EXPECT_EQ(gateway_.sent.size(), announced) << "a spear not dropped is not announced";
	EXPECT_EQ(log.count("Not dropping more spears: " + std::to_string(FallingSpearsManager::MAX_LIVE_SPEARS) +
						" spears is the most that fall in a game at once"),
			1u)
			<< log.text();
}

// However many announcements wait, a frame applies only so many: one sent
// after a frame's worth waits for the next frame.
TEST_F(FallingSpearsTest, AFrameAppliesAtMostItsShareOfAnnouncements) {
	ASSERT_NE(world_.add_enemy(11, Vector3(4, 0, -3)), nullptr);
	add_manager();
	constexpr int64_t REMOTE = qv_test::CombatWorld::REMOTE_PLAYER_ID;
	// Announced for another player, so each is read and skipped.
	for (int64_t spear = 1; spear <= FallingSpearsManager::MESSAGES_PER_FRAME; ++spear) {
		// The sender is player 9 but the spear names player 10, so it makes no spear yet uses up
		// one place in the frame's share. The valid message after the loop is therefore the first
		// one beyond the share.
		receive(REMOTE, spear, REMOTE + 1, 11);
	}
	receive(REMOTE, 1000, REMOTE, 11);
	frames(1);
	EXPECT_TRUE(spears_in(container_).empty());
	frames(1);
	EXPECT_EQ(spears_in(container_).size(), 1u);
}

TEST_F(FallingSpearsTest, OfflineSpearsStillDropButNothingIsMirrored) {
	// Has to be set before add_manager, because the manager decides whether to process while it
	// becomes ready. The tick still works, as it comes by signal and not by processing.
	world_.bus.online = false;
	ASSERT_NE(world_.add_enemy(11, Vector3(4, 0, -3)), nullptr);
	add_manager();
	EXPECT_FALSE(manager_->is_processing());
	tick();
	EXPECT_EQ(spears_in(container_).size(), 1u);
}

TEST_F(FallingSpearsTest, ASpearKillsOnlyTheFirstLivingEnemyItTouches) {
	Enemy *first = world_.add_enemy(11, Vector3(4, 0, -3));
	Enemy *second = world_.add_enemy(12, Vector3(30, 0, 30));
	Enemy *dead = world_.add_enemy(13, Vector3(-30, 0, 30));
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	ASSERT_NE(dead, nullptr);
	dead->die(false);
	add_manager();
	tick();
	FallingSpear *spear = spears_in(container_).at(0);
	const uint32_t layer = spear->get_collision_layer();

	// Contacts as the spear's "body_entered" reports them.
	spear->on_collision(dead);
	// A dead enemy does not use the spear up: the layer is the one it had before the contact, so
	// it can still kill the next enemy it touches.
	EXPECT_EQ(spear->get_collision_layer(), layer);
	spear->on_collision(first);
	// The spear was spent on the first enemy, so this contact must do nothing, although the enemy
	// is alive.
	spear->on_collision(second);
	EXPECT_TRUE(first->is_dead());
	EXPECT_TRUE(second->is_alive());
	EXPECT_TRUE(spear->is_falling());
}

} // namespace
