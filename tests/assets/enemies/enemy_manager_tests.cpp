/*
 * Drives an EnemyManager through both of its roles: as the lobby owner, which spawns enemies and
 * streams them, and as a mirror, which follows the lists and deaths it receives. Mirror tests
 * build real event bytes with enemy_list or enemy_died and pass them to receive, which
 * deserialises, queues and processes them at once. Results are then read from the children of the
 * enemy container, the captured log and, in the owner tests, the serialised state. FakeBus
 * supplies the role and the soldiers, so a test calls add_manager before it receives or spawns,
 * and changes the soldier list to alter what enemies can chase.
 */
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

#include "multiplayer/network_autoloads.hpp"

#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "network_event_monitors/game_message_bus.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"
#include "multiplayer/network_message_gateway.hpp"
#include "multiplayer/network_syncable_node.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/string.hpp>

#include <standin/resource_dir.hpp>

#include <flatbuffers/flatbuffers.h>
#include <flatice_generated.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace godot;

namespace {

using Bytes = std::vector<uint8_t>;

// The two ids must differ: receive sends as the owner by default, and a list sent under GUEST_ID
// has to be refused. GUEST_ID is also the player id of the soldier in most tests.
constexpr int64_t OWNER_ID = 9;
constexpr int64_t GUEST_ID = 7;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The soldiers of the test, answered as the soldier manager would; the game
// state as the test sets it.
class FakeBus : public GameMessageBus {
public:
	bool owner = false;
	bool online = true;
	// Not owned: the nodes belong to the scene tree. A soldier that is freed must also leave this
	// vector, or the lookups below would follow a dangling pointer.
	std::vector<Node3D *> soldiers;

	int64_t get_lobby_owner_id() const override { return OWNER_ID; }
	bool is_lobby_owner() const override { return owner; }
	bool is_playing_online() const override { return online; }
	// Linear search on the "player_id" meta value that add_soldier writes. An unknown id gives
	// nullopt, which is how a listed target such as 1234 ends up as no target.
	std::optional<Node3D *> get_player_with_id(int64_t p_player_id) const override {
		for (Node3D *soldier : soldiers) {
			if (int64_t(soldier->get_meta("player_id")) == p_player_id) {
				return soldier;
			}
		}
		return std::nullopt;
	}
	Node3D *get_local_player() const override { return soldiers.empty() ? nullptr : soldiers.front(); }
	// The first soldier, so that spawns are predictable.
	Node3D *get_random_player() const override { return soldiers.empty() ? nullptr : soldiers.front(); }
	std::optional<Node3D *> get_player_closest_to_point(const Vector3 &p_point) const override {
		std::optional<Node3D *> best;
		for (Node3D *soldier : soldiers) {
			// The comparison is strict, so of two soldiers equally far away the one added first
			// stays. From x = 15, with soldiers at 20 and -20, the distances are 5 and 35 and the
			// first one is returned.
			if (!best || p_point.distance_to(soldier->get_global_position()) <
								 p_point.distance_to((*best)->get_global_position())) {
				best = soldier;
			}
		}
		return best;
	}
	// Enemy lookups find nothing through this bus; the test that covers them asks a
	// FunctionalGameMessageBus with the manager registered as its source.
	std::optional<Node3D *> get_enemy_with_id(int64_t) const override { return std::nullopt; }
	std::optional<Node3D *> get_enemy_closest_to_point(const Vector3 &) const override { return std::nullopt; }
};

// One enemy entry, used in both directions: as input to enemy_list and as the decoded form of what
// the owner streams. It is filled by position in braces, so reordering the fields changes the
// meaning of every list in the tests. A target of 0 means no player.
struct Listed {
	int64_t id;
	uint32_t type;
	bool alive;
	int64_t target;
	Vector3 position;
};

// Counts what an enemy broadcasts.
class CountingGateway : public NetworkMessageGateway {
public:
	int sent = 0;

	void receive_nat_message(IncomingMessage &&) override {}
	// The event is destroyed on return; only the count remains. The tests expect it to stay 0,
	// since a mirror must not broadcast a death it was told about.
	void send_nat_message(std::unique_ptr<game_events::GameEvent>) override { ++sent; }
};

// The returned data pointer refers to memory of the local builder, so the bytes are copied out
// before the builder is destroyed.
Bytes serialise(game_events::GameEvent &&p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [data, size] = p_event.serialise(builder);
	return Bytes(data, data + size);
}

// Keeps the order and any repeated ids, and checks nothing, so that tests can send duplicates, NaN
// or infinite positions to the manager.
Bytes enemy_list(const std::vector<Listed> &p_elements) {
	std::vector<game_events::EnemyLocation> locations;
	for (const Listed &element : p_elements) {
		// This reference is valid only until the next emplace_back, which may move the elements;
		// it is therefore taken anew for each element.
		game_events::EnemyLocation &location = locations.emplace_back(element.id);
		location.set_type(element.type);
		location.set_is_alive(element.alive);
		location.set_target_player_id(element.target);
		location.set_position(element.position);
	}
	return serialise(game_events::EnemyLocationsEvent(std::move(locations)));
}

// An enemy list whose table has no "locations" field.
Bytes enemy_list_without_locations() {
	flatbuffers::FlatBufferBuilder builder(64);
	// Finishing the table without adding the field leaves it absent, and a reader gets a null
	// pointer for it. That differs from enemy_list({}), which carries a vector of length 0 and is
	// a valid order to kill every enemy.
	flatice::EnemyLocationsBuilder table(builder);
	const auto list = table.Finish();
	builder.Finish(flatice::CreateGameMessage(builder, flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS, list.Union()));
	return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

Bytes enemy_died(int64_t p_id) {
	return serialise(game_events::EnemyDied(p_id));
}

// The manager as the game screen holds it, with its two children, among the
// autoloads of a networked game (whose coordinator runs worker threads); the
// enemies come from the project's enemy scenes, read in place.
class EnemyManagerTest : public qv_test::EngineTest {
protected:
	qv_test::LogCapture log_;
	FakeBus bus_;
	qv_test::NetworkAutoloads autoloads_;
	GameSessionData *session_ = nullptr;
	// The tree owns the manager, and the manager owns the container and the timer. Tests that loop
	// over cases remove and delete the manager themselves, after which these three pointers dangle
	// until the next add_manager.
	EnemyManager *manager_ = nullptr;
	Node3D *container_ = nullptr;
	Timer *spawn_timer_ = nullptr;

	// Runs once, before the first test of the suite: both classes must be known to ClassDB before
	// they are created or a scene that uses them is instantiated.
	static void SetUpTestSuite() {
		ClassDB::register_class<Enemy>();
		ClassDB::register_class<EnemyManager>();
	}

	void SetUp() override {
		// The base class goes first because root() is used below to hold the autoloads.
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		autoloads_ = qv_test::add_network_autoloads(root(), GUEST_ID, OWNER_ID, false);
		session_ = autoloads_.session;
	}

	// Builds the manager in the given role. The bus and the session both carry the owner flag and
	// are set together, so that they cannot disagree.
	void add_manager(bool p_owner, bool p_online = true) {
		bus_.owner = p_owner;
		bus_.online = p_online;
		session_->set_is_lobby_owner(p_owner);
		manager_ = memnew(EnemyManager);
		manager_->set_name("EnemyManager");
		spawn_timer_ = memnew(Timer);
		spawn_timer_->set_name("EnemySpawnTimer");
		// Long enough never to fire during a test: spawns are called.
		spawn_timer_->set_wait_time(1000);
		manager_->add_child(spawn_timer_);
		container_ = memnew(Node3D);
		container_->set_name("EnemyContainer");
		manager_->add_child(container_);
		manager_->set_game_message_bus(&bus_);
		// Entering the tree comes last: the children, their names, the bus and the role are then
		// all in place when the manager becomes ready.
		root()->add_child(manager_);
	}

	Node3D *add_soldier(int64_t p_player_id, const Vector3 &p_position) {
		Node3D *soldier = memnew(Node3D);
		soldier->set_meta("player_id", p_player_id);
		root()->add_child(soldier);
		// A global position needs the node to be inside the tree, so it is set after add_child.
		soldier->set_global_position(p_position);
		// The order of calls matters: the first soldier added is the one FakeBus returns as both
		// the local and the random player.
		bus_.soldiers.push_back(soldier);
		return soldier;
	}

	// Through the manager's queue, as the coordinator's incoming thread
	// hands it over.
	void receive(const Bytes &p_bytes, int64_t p_sender = OWNER_ID) {
		IncomingMessage message(p_sender, 1, p_bytes);
		// A failed ASSERT leaves only this helper, not the calling test. The test goes on with the
		// message never delivered, so later failures may merely follow from this one.
		ASSERT_TRUE(message.deserialise());
		manager_->unsafe_process_network_event(std::move(message));
		// Drains the queue on the calling thread, so the effects of the message are visible as
		// soon as receive returns.
		manager_->process_network_events(0);
	}

	// A missing enemy fails the test through the exception.
	Enemy &enemy(int64_t p_id) const {
		Enemy *found = manager_->find_enemy(p_id).value_or(nullptr);
		if (found == nullptr) {
			throw std::runtime_error("no enemy " + std::to_string(p_id));
		}
		return *found;
	}

	Enemy &child(int32_t p_index) const {
		Enemy *found = Object::cast_to<Enemy>(container_->get_child(p_index));
		if (found == nullptr) {
			throw std::runtime_error("no enemy at " + std::to_string(p_index));
		}
		return *found;
	}

	// The ids of all children in child order, including enemies that are dead but have not yet
	// left the container.
	std::vector<int64_t> ids() const {
		std::vector<int64_t> out;
		for (int32_t i = 0; i < container_->get_child_count(); ++i) {
			out.push_back(child(i).get_id());
		}
		return out;
	}

	// Looks each id up again through find_enemy, so it relies on ids being unique within the
	// container.
	std::vector<int64_t> living_ids() const {
		std::vector<int64_t> out;
		for (int64_t id : ids()) {
			if (enemy(id).is_alive()) {
				out.push_back(id);
			}
		}
		return out;
	}
};

TEST_F(EnemyManagerTest, OnlyAnOnlineGameProcessesAndOnlyTheOwnerSpawns) {
	struct Case {
		bool owner;
		bool online;
	};
	// The offline owner shows that the two settings are independent: its spawn timer runs although
	// the manager does not process.
	for (const Case c : { Case{ true, true }, Case{ true, false }, Case{ false, true } }) {
		SCOPED_TRACE(testing::Message() << "owner " << c.owner << ", online " << c.online);
		add_manager(c.owner, c.online);
		EXPECT_EQ(manager_->is_processing(), c.online);
		EXPECT_FALSE(manager_->is_physics_processing());
		EXPECT_FALSE(manager_->is_processing_input());
		EXPECT_EQ(spawn_timer_->is_stopped(), !c.owner);
		EXPECT_EQ(manager_->is_serialisation_enabled_for_this_instance(), c.owner);
		// Each case needs its own manager, because the role is set before the manager enters the
		// tree.
		root()->remove_child(manager_);
		memdelete(manager_);
	}
}

TEST_F(EnemyManagerTest, ASpawnLandsTwelveUnitsFromItsSoldierAtTheSoldiersHeight) {
	add_manager(true);
	manager_->on_enemy_spawn_timer_tick();
	ASSERT_EQ(container_->get_child_count(), 1);
	Enemy *alone = &child(0);
	// No soldier at all: around the origin, without a target, standing still.
	const Vector3 start = alone->get_global_position();
	// The height is left out, so this measures the ring around the origin on the ground plane; the
	// height is checked on its own below.
	EXPECT_NEAR(Vector3(start.x, 0, start.z).length(), 12.0f, 1e-4);
	EXPECT_EQ(start.y, 0.0f);
	EXPECT_TRUE(alone->is_targeting_player(0));
	EXPECT_EQ(String(alone->get_name()), String::num_int64(alone->get_id()));
	frames(10);
	EXPECT_EQ(alone->get_global_position(), start);

	const Vector3 place(5, 2, -3);
	add_soldier(GUEST_ID, place);
	manager_->on_enemy_spawn_timer_tick();
	ASSERT_EQ(container_->get_child_count(), 2);
	Enemy *chaser = &child(1);
	// This distance includes the height. Together with the equal y it shows that the whole offset
	// is horizontal: for the soldier at (5, 2, -3), a point such as (17, 2, -3) would qualify.
	EXPECT_NEAR(place.distance_to(chaser->get_global_position()), 12.0f, 1e-4);
	EXPECT_EQ(chaser->get_global_position().y, place.y);
	EXPECT_TRUE(chaser->is_targeting_player(GUEST_ID));
	EXPECT_GT(chaser->get_id(), alone->get_id());
	// The type is unsigned, so the upper bound alone limits it to 0, 1 or 2.
	EXPECT_LE(chaser->get_enemy_type(), 2u);
}

TEST_F(EnemyManagerTest, TheOwnerStreamsEveryEnemyInChildOrder) {
	add_manager(true);
	const auto streamed = [this] {
		// The buffer is read in place, so it has to outlive the message pointer; the values are
		// copied into Listed before it goes.
		const Bytes bytes = serialise(std::move(*manager_->serialise_state()));
		const flatice::GameMessage *message = flatbuffers::GetRoot<flatice::GameMessage>(bytes.data());
		EXPECT_EQ(message->message_type(), flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS);
		std::vector<Listed> out;
		const flatice::EnemyLocations *list = message->message_as_ENEMY_LOCATIONS();
		if (list == nullptr || list->locations() == nullptr) {
			// Thrown because ASSERT macros cannot be used in a function that returns a value.
			throw std::runtime_error("no enemy list");
		}
		for (const flatice::EnemyLocation *element : *list->locations()) {
			out.push_back(Listed{ element->id(), element->type(), element->is_alive(), element->target_player_id(),
					Vector3(element->position().x(), element->position().y(), element->position().z()) });
		}
		return out;
	};
	// An empty container streams an empty list, not a missing one.
	EXPECT_TRUE(streamed().empty());

	add_soldier(GUEST_ID, Vector3(1, 0, 1));
	manager_->on_enemy_spawn_timer_tick();
	manager_->on_enemy_spawn_timer_tick();
	Enemy *first = &child(0);
	Enemy *second = &child(1);
	// The two enemies are made to differ: the second is alive without a target, the first dead
	// with its target kept. Swapped or skipped entries would then show up in the comparison.
	second->reset_target_player();
	first->die(false);

	const std::vector<Listed> list = streamed();
	ASSERT_EQ(list.size(), 2u);
	const Enemy *expected[] = { first, second };
	for (size_t i = 0; i < 2; ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(list[i].id, expected[i]->get_id());
		EXPECT_EQ(list[i].type, expected[i]->get_enemy_type());
		EXPECT_EQ(list[i].alive, expected[i]->is_alive());
		EXPECT_EQ(list[i].position, expected[i]->get_global_position());
	}
	EXPECT_EQ(list[0].target, GUEST_ID);
	EXPECT_EQ(list[1].target, 0);
}

TEST_F(EnemyManagerTest, TheMirrorMakesWhatIsListedAliveAndKillsWhatIsLeftOut) {
	add_manager(false);
	add_soldier(GUEST_ID, Vector3(0, 0, 0));
	receive(enemy_list({
			{ 5, 1, true, GUEST_ID, Vector3(1, 0, 2) },
			{ 6, 2, true, 1234, Vector3(-4, 0, 3) }, // a target that is no player here
			{ 8, 0, false, GUEST_ID, Vector3(9, 0, 9) }, // its death already ended here
	}));
	// Enemy 8 is absent because an unknown id that is listed as dead is not created.
	EXPECT_EQ(ids(), (std::vector<int64_t>{ 5, 6 }));
	Enemy *bat = &enemy(5);
	EXPECT_EQ(String(bat->get_name()), String("5"));
	EXPECT_EQ(bat->get_enemy_type(), 1u);
	EXPECT_EQ(bat->get_scene_file_path(), String("res://assets/enemies/shadowbat/shadowbat.tscn"));
	EXPECT_EQ(bat->get_global_position(), Vector3(1, 0, 2));
	EXPECT_TRUE(bat->is_targeting_player(GUEST_ID));
	EXPECT_FALSE(bat->is_local_authority());
	EXPECT_EQ(enemy(6).get_scene_file_path(), String("res://assets/enemies/troll/troll.tscn"));
	EXPECT_TRUE(enemy(6).is_targeting_player(0));

	// A known enemy keeps its own target; the one left out dies here, without
	// a broadcast or a damage number.
	CountingGateway gateway;
	((NetworkSyncableNode *)&enemy(6))->set_network_message_gateway(&gateway);
	// Taken before the death, so that a node added to the enemy by it would show as a higher
	// count.
	const int32_t children_of_six = enemy(6).get_child_count();
	receive(enemy_list({ { 5, 1, true, 0, Vector3(2, 0, 2) } }));
	EXPECT_EQ(living_ids(), (std::vector<int64_t>{ 5 }));
	EXPECT_TRUE(enemy(6).is_dead());
	EXPECT_EQ(gateway.sent, 0);
	EXPECT_EQ(enemy(6).get_child_count(), children_of_six);
	EXPECT_TRUE(bat->is_targeting_player(GUEST_ID));

	// An empty list kills every enemy.
	receive(enemy_list({}));
	EXPECT_TRUE(living_ids().empty());
	// Killing does not remove at once: both enemies are still children while their deaths play
	// out.
	EXPECT_EQ(ids().size(), 2u);
}

TEST_F(EnemyManagerTest, AListedDeathOnlyDisablesCollisionsUntilTheDeathMessage) {
	add_manager(false);
	receive(enemy_list({ { 5, 0, true, 0, Vector3(1, 0, 1) } }));
	Enemy *octopus = &enemy(5);
	// Read before the next list arrives, since that list replaces the layer. The check further
	// down that it differs from the dead layer keeps the comparison from passing trivially.
	const uint32_t living_layer = octopus->get_collision_layer();

	receive(enemy_list({ { 5, 0, false, 0, Vector3(1, 0, 1) } }));
	EXPECT_TRUE(octopus->is_alive());
	EXPECT_EQ(octopus->get_collision_layer(), Enemy::DEAD_COLLISION_LAYER);
	EXPECT_EQ(octopus->get_collision_mask(), Enemy::DEAD_COLLISION_MASK);
	EXPECT_NE(living_layer, Enemy::DEAD_COLLISION_LAYER);

	CountingGateway gateway;
	((NetworkSyncableNode *)octopus)->set_network_message_gateway(&gateway);
	receive(enemy_died(5));
	EXPECT_TRUE(octopus->is_dead());
	EXPECT_EQ(gateway.sent, 0) << "a reported death is not reported again";
	// The second report changes nothing: the death timer is not restarted.
	Timer *death_timer = octopus->get_node<Timer>("DeathTimer");
	// Lets the timer run down a little, so that a restart would visibly raise the time left. No
	// frame runs between the two readings, which is why they can be compared exactly.
	frames(5);
	const double left = death_timer->get_time_left();
	receive(enemy_died(5));
	EXPECT_EQ(death_timer->get_time_left(), left);
	EXPECT_TRUE(octopus->is_dead());
}

TEST_F(EnemyManagerTest, AnEnemyLeavesTheContainerWhenItsDeathEnds) {
	add_manager(false);
	receive(enemy_list({ { 5, 2, true, 0, Vector3() } }));
	receive(enemy_died(5));
	// The death timer runs out within the enemy's "Death" animation.
	for (int i = 0; i < 600 && container_->get_child_count() > 0; ++i) {
		frames(1);
	}
	EXPECT_EQ(container_->get_child_count(), 0);
	EXPECT_EQ(manager_->find_enemy(5), std::nullopt);
	// Its death reported once more: nothing to kill.
	receive(enemy_died(5));
	receive(enemy_list({}));
	EXPECT_EQ(container_->get_child_count(), 0);
}

TEST_F(EnemyManagerTest, BadListsAndDeathsChangeNothingTheyShouldNot) {
	struct Case {
		const char *what;
		Bytes bytes;
		int64_t sender;
		std::vector<int64_t> living; // after the message, with 5 and 6 alive before it
		const char *warning; // empty: none expected
		Vector3 position_of_5; // the position reported for 5 afterwards
	};
	const Vector3 before(1, 0, 1);
	// Differs from the starting position, so finding enemy 5 here proves that the message was
	// applied, and finding it at the other that it kept or was given its old place.
	const Vector3 fresh(3, 0, 3);
	// Far off, so that the enemies chase it without reaching it.
	add_soldier(GUEST_ID, Vector3(0, 0, -500));
	const int64_t T = GUEST_ID;
	// In the case of the repeated id, the third of three elements is dropped, so 5 goes to (3, 0,
	// 3) and not (8, 0, 8). In the case of the bad positions, 6, 11, 12, 13 and 14 are dropped,
	// five of six. Since 6 then counts as left out, it dies, and only 5 lives on. The values
	// 3.3e38 and -1e30 are finite floats, so they are refused for their size.
	const Case cases[] = {
		{ "a list from a player who does not own the lobby", enemy_list({ { 7, 0, true, T, fresh } }), GUEST_ID,
				{ 5, 6 }, "does not own the lobby", before },
		{ "a list without locations", enemy_list_without_locations(), OWNER_ID, { 5, 6 }, "without its locations",
				before },
		{ "a repeated id: the first element counts",
				enemy_list({ { 5, 0, true, T, fresh }, { 6, 0, true, T, before }, { 5, 0, true, T, Vector3(8, 0, 8) } }),
				OWNER_ID, { 5, 6 }, "Dropped 1 of the 3", fresh },
		{ "positions that are not finite or outside the world make no enemy and keep none",
				enemy_list({ { 5, 0, true, T, before }, { 6, 0, true, T, Vector3(NaN, 0, 0) },
						{ 11, 0, true, T, Vector3(0, INF, 0) }, { 12, 0, true, T, Vector3(0, 0, -INF) },
						{ 13, 0, true, T, Vector3(3.3e38f, 0, 0) }, { 14, 0, true, T, Vector3(0, 0, -1e30f) } }),
				OWNER_ID, { 5 }, "Dropped 5 of the 6", before },
		{ "a death for an id without an enemy", enemy_died(99), GUEST_ID, { 5, 6 }, "", before },
		{ "a type the manager does not observe", serialise(game_events::HeartbeatEvent(OWNER_ID, 1)), OWNER_ID,
				{ 5, 6 }, "Unhandled event type: GAME_MESSAGE_TYPE_HEARTBEAT", before },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		add_manager(false);
		receive(enemy_list({ { 5, 0, true, T, before }, { 6, 1, true, T, before } }));
		// Whatever the setup logged must not count, since some cases expect an empty log.
		log_.clear();
		receive(c.bytes, c.sender);
		EXPECT_EQ(living_ids(), c.living);
		// The same for every case: a killed enemy is still a child, and none of the refused ids
		// has become one.
		EXPECT_EQ(ids(), (std::vector<int64_t>{ 5, 6 }));
		if (*c.warning != '\0') {
			EXPECT_TRUE(log_.contains(c.warning)) << log_.text();
		} else {
			EXPECT_TRUE(log_.text().empty()) << log_.text();
		}
		// Where 5 is pulled to shows which element was taken: a remote-
		// controlled enemy far off jumps to its reported position.
		enemy(5).set_global_position(Vector3(100, 0, 100));
		frames(1);
		EXPECT_EQ(enemy(5).get_global_position(), c.position_of_5);
		root()->remove_child(manager_);
		memdelete(manager_);
	}
}

TEST_F(EnemyManagerTest, EnemiesChasingALeavingPlayerTakeTheNearestSoldier) {
	add_manager(false);
	add_soldier(1, Vector3(0, 0, 0));
	add_soldier(2, Vector3(20, 0, 0));
	add_soldier(3, Vector3(-20, 0, 0));
	receive(enemy_list({
			{ 5, 0, true, 1, Vector3(15, 0, 0) },
			{ 6, 0, true, 1, Vector3(-15, 0, 0) },
			{ 7, 0, true, 3, Vector3(19, 0, 0) },
	}));
	// Player 1 leaves: as the soldier manager does, its soldier is no longer
	// listed and is freed at the end of the frame.
	bus_.soldiers[0]->queue_free();
	// The leaver goes from the list before the manager is told, because the manager picks the new
	// target from the soldiers the bus still knows.
	bus_.soldiers.erase(bus_.soldiers.begin());
	manager_->player_disconnected(1);
	frames(1);
	// Enemy 5 at x = 15 is 5 from player 2 and 35 from player 3; enemy 6 at -15 is the reverse.
	// Enemy 7 stands 1 from player 2 but chases player 3, so a change that retargeted every enemy
	// would be noticed.
	EXPECT_TRUE(enemy(5).is_targeting_player(2));
	EXPECT_TRUE(enemy(6).is_targeting_player(3));
	EXPECT_TRUE(enemy(7).is_targeting_player(3)) << "an enemy chasing another player keeps its target";

	// The last soldiers leave: nothing is left to chase.
	for (Node3D *soldier : bus_.soldiers) {
		soldier->queue_free();
	}
	// With no soldier left, the search for the nearest one gives nullopt, and the enemies fall
	// back to target 0.
	bus_.soldiers.clear();
	manager_->player_disconnected(2);
	manager_->player_disconnected(3);
	frames(1);
	for (int64_t id : { 5, 6, 7 }) {
		EXPECT_TRUE(enemy(id).is_targeting_player(0)) << id;
	}
}

TEST_F(EnemyManagerTest, TheBusFindsEnemiesByIdAndTheNearestLivingOne) {
	add_manager(false);
	FunctionalGameMessageBus bus;
	bus.register_source(manager_);
	// The manager now asks the functional bus, which knows no game state.
	manager_->set_game_message_bus(&bus_);
	receive(enemy_list({
			{ 5, 0, true, 0, Vector3(4, 0, 0) },
			{ 6, 0, true, 0, Vector3(-1, 0, 0) }, // dies below
			{ 7, 0, true, 0, Vector3(0, 0, 2) },
			{ 8, 0, true, 0, Vector3(0, 2, 0) }, // as near as 7, later in child order
	}));
	// Enemy 6 is only 1 from the origin, the nearest of all, so it would win the search below if
	// dead enemies counted.
	enemy(6).die(false);
	EXPECT_EQ(bus.get_enemy_with_id(5), std::optional<Node3D *>(&enemy(5)));
	EXPECT_EQ(bus.get_enemy_with_id(42), std::nullopt);
	// Enemies 7 and 8 are both 2 away and enemy 5 is 4 away; the tie goes to the earlier child.
	EXPECT_EQ(bus.get_enemy_closest_to_point(Vector3()), std::optional<Node3D *>(&enemy(7)));
	// From x = 10, enemy 5 is 6 away, while 7 and 8 are each about 10.2 away.
	EXPECT_EQ(bus.get_enemy_closest_to_point(Vector3(10, 0, 0)), std::optional<Node3D *>(&enemy(5)));
	receive(enemy_list({}));
	EXPECT_EQ(bus.get_enemy_closest_to_point(Vector3()), std::nullopt);
}

TEST_F(EnemyManagerTest, TheOwnerStopsSpawningAtTheLimitOfOneListDatagram) {
	add_manager(true);
	for (int32_t i = 0; i < EnemyManager::MAX_ENEMIES; ++i) {
		manager_->on_enemy_spawn_timer_tick();
	}
	ASSERT_EQ(container_->get_child_count(), EnemyManager::MAX_ENEMIES);
	// The full list still crosses the relay in one datagram.
	const Bytes full = serialise(std::move(*manager_->serialise_state()));
	EXPECT_LE(full.size(), 16380u);

	log_.clear();
	manager_->on_enemy_spawn_timer_tick();
	manager_->on_enemy_spawn_timer_tick();
	EXPECT_EQ(container_->get_child_count(), EnemyManager::MAX_ENEMIES);
	// Two refused spawns, one line in the log: the warning is not repeated on every tick while the
	// limit holds.
	EXPECT_EQ(log_.count("Not spawning more enemies"), 1u) << log_.text();

	// Dead enemies still travel in the list, so they count until they leave.
	child(0).die(false);
	manager_->on_enemy_spawn_timer_tick();
	EXPECT_EQ(container_->get_child_count(), EnemyManager::MAX_ENEMIES);
	// Removed by hand instead of waiting for the death to end. The container is then one below the
	// limit, so the next tick must spawn exactly one enemy to reach it again.
	Node *gone = container_->get_child(0);
	container_->remove_child(gone);
	memdelete(gone);
	manager_->on_enemy_spawn_timer_tick();
	EXPECT_EQ(container_->get_child_count(), EnemyManager::MAX_ENEMIES);
}

// A hostile owner's lists of ever new ids: each one kills the enemies it
// leaves out, but they stay while they die, so a mirror that followed every
// list would hold many times the owner's limit.
TEST_F(EnemyManagerTest, AMirrorHoldsNoMoreEnemiesThanAnOwnerMay) {
	add_manager(false);
	add_soldier(GUEST_ID, Vector3(0, 0, 0));
	log_.clear();
	for (int64_t list = 0; list < 3; ++list) {
		std::vector<Listed> listed;
		for (int64_t i = 0; i < EnemyManager::MAX_ENEMIES; ++i) {
			// The ids start at 1000, 2000 and 3000, so no list repeats an id of an earlier one
			// while the limit is at most 1000. Positions fill rows of 20: i = 45 gives (5, 0, 2).
			listed.push_back({ 1000 * (list + 1) + i, 0, true, GUEST_ID, Vector3(float(i % 20), 0, float(i / 20)) });
		}
		receive(enemy_list(listed));
		// Checked after each list. The first fills the container, and the enemies it made are
		// still dying when the next lists arrive, so those find no room.
		EXPECT_LE(container_->get_child_count(), EnemyManager::MAX_ENEMIES);
	}
	// One warning in all, although two of the three lists were held back.
	EXPECT_EQ(log_.count("Not making"), 1u) << log_.text();
}

} // namespace
