/*
 * Checks which queries a FunctionalGameMessageBus answers after different sources are registered.
 * A query with no source behind it is expected to throw std::bad_function_call, as calling an
 * empty std::function does, while a source with nothing to report gives an empty answer instead.
 * The query tables are grouped by the source that answers them, so a test can register one source
 * and probe the other groups as unanswered. Each test builds its own bus, and the fixture supplies
 * a filled GameSessionData.
 */
#include "support/engine_fixture.hpp"
#include "support/node_ptr.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/resource_dir.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace godot;

namespace {

// The name goes into the failure message, since the lambda itself can't be printed. The lambdas
// drop the answer because only the throw is of interest.
struct Query {
	const char *name;
	std::function<void(const GameMessageBus &)> ask;
};

const Query GAME_STATE_QUERIES[] = {
	{ "get_lobby_owner_id", [](const GameMessageBus &p_bus) { p_bus.get_lobby_owner_id(); } },
	{ "is_lobby_owner", [](const GameMessageBus &p_bus) { p_bus.is_lobby_owner(); } },
	{ "is_playing_online", [](const GameMessageBus &p_bus) { p_bus.is_playing_online(); } },
};

const Query SOLDIER_QUERIES[] = {
	{ "get_player_with_id", [](const GameMessageBus &p_bus) { p_bus.get_player_with_id(1); } },
	{ "get_local_player", [](const GameMessageBus &p_bus) { p_bus.get_local_player(); } },
	{ "get_random_player", [](const GameMessageBus &p_bus) { p_bus.get_random_player(); } },
	{ "get_player_closest_to_point", [](const GameMessageBus &p_bus) { p_bus.get_player_closest_to_point(Vector3()); } },
};

const Query ENEMY_QUERIES[] = {
	{ "get_enemy_with_id", [](const GameMessageBus &p_bus) { p_bus.get_enemy_with_id(1); } },
	{ "get_enemy_closest_to_point", [](const GameMessageBus &p_bus) { p_bus.get_enemy_closest_to_point(Vector3()); } },
};

// N is deduced from the table, so a query added there is probed with no change here. EXPECT_THROW
// carries on after a failure, so one run names each query of the group that did not throw as
// expected.
template <size_t N>
void expect_unregistered(const FunctionalGameMessageBus &p_bus, const Query (&p_queries)[N]) {
	for (const Query &query : p_queries) {
		EXPECT_THROW(query.ask(p_bus), std::bad_function_call) << query.name;
	}
}

class FunctionalGameMessageBusTest : public qv_test::EngineTest {
protected:
	// GoogleTest makes a new fixture for each test, so a test may change or clear the session
	// without affecting the next.
	qv_test::NodePtr<GameSessionData> session_;

	static void SetUpTestSuite() {
		ClassDB::register_class<GameSessionData>();
		ClassDB::register_class<RomanSoldier>();
		ClassDB::register_class<EnemyManager>();
		ClassDB::register_class<GoldManager>();
		ClassDB::register_class<FallingSpearsManager>();
		ClassDB::register_class<HeartbeatManager>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		session_.reset(memnew(GameSessionData));
		// Two players, the second owning the lobby, this peer too.
		GamePlayer guest(7, "guest", 1, false, 0, 0);
		// The owner is added second and has an id of its own, so an answer of 9 can't come from
		// simply taking the first player.
		GamePlayer owner(9, "owner", 1, true, 0, 1);
		session_->add_player(guest);
		session_->add_player(owner);
		session_->set_is_lobby_owner(true);
	}
};

TEST_F(FunctionalGameMessageBusTest, ANewBusAnswersNoQuery) {
	const FunctionalGameMessageBus bus;
	expect_unregistered(bus, GAME_STATE_QUERIES);
	expect_unregistered(bus, SOLDIER_QUERIES);
	expect_unregistered(bus, ENEMY_QUERIES);
}

TEST_F(FunctionalGameMessageBusTest, TheGameStateAnswersItsOwnQueriesOnly) {
	FunctionalGameMessageBus bus;
	// Comparing addresses shows that register_source returns the bus itself. If it returned a
	// copy, later links of a chain would register on a temporary.
	EXPECT_EQ(&bus.register_source(session_.get()), &bus);

	EXPECT_EQ(bus.get_lobby_owner_id(), 9);
	EXPECT_TRUE(bus.is_lobby_owner());
	EXPECT_TRUE(bus.is_playing_online());
	// Bound to the object, not to a copy of its answers.
	session_->set_is_lobby_owner(false);
	session_->clear();
	EXPECT_FALSE(bus.is_lobby_owner());
	EXPECT_FALSE(bus.is_playing_online());
	// With no players left the answer is 0 and not a throw: the query is still bound, only its
	// source is empty.
	EXPECT_EQ(bus.get_lobby_owner_id(), 0);

	expect_unregistered(bus, SOLDIER_QUERIES);
	expect_unregistered(bus, ENEMY_QUERIES);
}

TEST_F(FunctionalGameMessageBusTest, ChainedRegistrationGivesTheEnemyManagerTheBus) {
	qv_test::NodePtr<EnemyManager> manager(memnew(EnemyManager));
	FunctionalGameMessageBus bus;
	EXPECT_EQ(&bus.register_source(session_.get()).register_source(manager.get()), &bus);

	// The manager asks the game state through the bus it was given.
	EXPECT_TRUE(manager->is_lobby_owner());
	EXPECT_TRUE(manager->is_serialisation_enabled_for_this_instance());
	// The manager holds no enemy, so an empty optional shows that it was asked; an unbound query
	// would throw.
	EXPECT_EQ(bus.get_enemy_with_id(1), std::nullopt);
	EXPECT_EQ(bus.get_enemy_closest_to_point(Vector3()), std::nullopt);
	expect_unregistered(bus, SOLDIER_QUERIES);
}

TEST_F(FunctionalGameMessageBusTest, TheSoldierManagerAnswersTheSoldierQueries) {
	RomanSoldierManager soldiers;
	FunctionalGameMessageBus bus;
	EXPECT_EQ(&bus.register_source(&soldiers), &bus);

	// No soldier yet: the manager's own empty answers.
	EXPECT_EQ(bus.get_player_with_id(1), std::nullopt);
	EXPECT_EQ(bus.get_local_player(), nullptr);
	EXPECT_EQ(bus.get_random_player(), nullptr);
	EXPECT_EQ(bus.get_player_closest_to_point(Vector3()), std::nullopt);
	expect_unregistered(bus, GAME_STATE_QUERIES);
	expect_unregistered(bus, ENEMY_QUERIES);
}

TEST_F(FunctionalGameMessageBusTest, ManagersThatOnlyAskBindNoQuery) {
	qv_test::NodePtr<GoldManager> gold(memnew(GoldManager));
	qv_test::NodePtr<FallingSpearsManager> spears(memnew(FallingSpearsManager));
	qv_test::NodePtr<HeartbeatManager> heartbeats(memnew(HeartbeatManager));
	FunctionalGameMessageBus bus;
	// All three share one bus, so a query bound by any of them makes one of the checks below fail.
	EXPECT_EQ(&bus.register_source(gold.get()).register_source(spears.get()).register_source(heartbeats.get()), &bus);
	expect_unregistered(bus, GAME_STATE_QUERIES);
	expect_unregistered(bus, SOLDIER_QUERIES);
	expect_unregistered(bus, ENEMY_QUERIES);
}

TEST_F(FunctionalGameMessageBusTest, ASecondSoldierManagerReplacesTheFirst) {
	standin::set_resource_dir(QV_PROJECT_DIR);
	RomanSoldierManager first;
	RomanSoldierManager second;
	// Both soldiers are created as local but with different ids, so each answer below tells which
	// manager gave it.
	qv_test::NodePtr<RomanSoldier> first_soldier(first.create_roman_soldier(1, true));
	qv_test::NodePtr<RomanSoldier> second_soldier(second.create_roman_soldier(2, true));
	ASSERT_NE(first_soldier, nullptr);
	ASSERT_NE(second_soldier, nullptr);
	FunctionalGameMessageBus bus;
	bus.register_source(&first).register_source(&second);

	// The first manager created soldier 1, so an empty answer shows that the bus does not fall
	// back to it.
	EXPECT_EQ(bus.get_player_with_id(1), std::nullopt);
	EXPECT_EQ(bus.get_player_with_id(2), std::optional<Node3D *>(second_soldier.get()));
	EXPECT_EQ(bus.get_local_player(), second_soldier.get());
	// The second manager created just one soldier, which makes even the random choice predictable.
	EXPECT_EQ(bus.get_random_player(), second_soldier.get());
	EXPECT_EQ(bus.get_player_closest_to_point(Vector3()), std::optional<Node3D *>(second_soldier.get()));
}

} // namespace
