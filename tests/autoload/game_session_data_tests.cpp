/*
 * Checks the player record and the session singleton that holds those records, then the processing
 * state and signal declarations of the singletons beside it. The fixture registers the runtime
 * classes once for the suite and puts a new session node under the root for every test, so state
 * set by one test does not reach the next. The session is driven directly through its setters and
 * getters, without a network or a second thread.
 */
#include "support/engine_fixture.hpp"

#include "autoload/game_life_cycle_manager.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>

#include <fmt/format.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace godot;

namespace {

// Level 3, character 2 and spawn index 1 are fixed filler; the tests that use this helper vary the
// id, the name and the ownership.
GamePlayer player(int64_t p_id, const char *p_name, bool p_owner) {
	return GamePlayer(p_id, p_name, 3, p_owner, 2, 1);
}

TEST(GamePlayer, DefaultsAndTextForm) {
	const GamePlayer empty;
	EXPECT_EQ(empty.get_player_id(), 0);
	EXPECT_EQ(empty.get_username(), "");
	EXPECT_EQ(empty.get_level(), 1);
	// A default record counts as a lobby owner, which is why the text form of the empty player
	// below shows IsLobbyOwner=1.
	EXPECT_TRUE(empty.is_lobby_owner());
	EXPECT_EQ(empty.get_character_id(), 0);
	EXPECT_EQ(empty.get_spawn_index(), 0);

	std::ostringstream out;
	// Every field differs from its default, and the negative id and the non-ASCII name have to
	// come through unchanged.
	out << GamePlayer(-12, "Zoë", 4, false, 3, 2);
	EXPECT_EQ(out.str(), "GamePlayer{PlayerId=-12 Username='Zoë' Level=4 IsLobbyOwner=0 CharacterId=3 SpawnIndex=2}");
	EXPECT_EQ(fmt::format("{}", empty), "GamePlayer{PlayerId=0 Username='' Level=1 IsLobbyOwner=1 CharacterId=0 SpawnIndex=0}");
}

class SessionTest : public qv_test::EngineTest {
protected:
	GameSessionData *session = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_runtime_class<GameSessionData>();
		ClassDB::register_runtime_class<GlobalSignalCarrier>();
		ClassDB::register_runtime_class<GameLifeCycleManager>();
	}

	void SetUp() override {
		// The base set-up comes first, since root() is used a few lines further down.
		qv_test::EngineTest::SetUp();
		session = memnew(GameSessionData);
		session->set_name("GameSessionData");
		// From here on the node belongs to its parent, so the fixture does not free it.
		root()->add_child(session);
	}
};

TEST_F(SessionTest, ClearKeepsOnlyThePlayAgainFlag) {
	// The finishing reason and the difficulty have defaults other than zero, so they are read
	// before anything is changed and compared again after the clear.
	EXPECT_EQ(session->get_reason_for_game_finishing(), GameSessionData::REASON_TIME_OVER);
	EXPECT_EQ(session->get_difficulty(), 1);
	GamePlayer a = player(1, "a", true);
	GamePlayer b = player(2, "b", false);
	session->add_player(a);
	session->add_player(b);
	session->set_game_score(300);
	session->set_difficulty(3);
	session->set_local_player_id(2);
	session->set_is_lobby_owner(true);
	session->set_reason_for_game_finishing(GameSessionData::REASON_HOST_DISCONNECTED);
	session->set_play_again(true);

	session->clear();
	EXPECT_EQ(session->get_game_score(), 0);
	EXPECT_EQ(session->get_difficulty(), 1);
	EXPECT_EQ(session->get_local_player_id(), 0);
	EXPECT_FALSE(session->is_lobby_owner());
	EXPECT_TRUE(session->get_players().empty());
	EXPECT_FALSE(session->is_playing_online());
	EXPECT_EQ(session->get_lobby_owner_id(), 0);
	EXPECT_EQ(session->get_reason_for_game_finishing_str(), "Time over");
	// Reading the flag also lowers it: the first call returns the true that survived the clear,
	// the second returns false.
	EXPECT_TRUE(session->reset_play_again());
	EXPECT_FALSE(session->reset_play_again());
}

TEST_F(SessionTest, PlayersOnlineAndOwner) {
	EXPECT_EQ(session->get_lobby_owner_id(), 0) << "no players";
	GamePlayer first = player(10, "first", false);
	session->add_player(first);
	EXPECT_FALSE(session->is_playing_online()) << "one player plays offline";
	EXPECT_EQ(session->get_lobby_owner_id(), 0) << "no owner stored";

	// Same id as the first record but a different name, level, ownership, character and spawn
	// index, so a partial overwrite of the name or the ownership would show below.
	GamePlayer duplicate = GamePlayer(10, "second", 9, true, 5, 5);
	session->add_player(duplicate);
	ASSERT_EQ(session->get_players().size(), 1u);
	EXPECT_EQ(session->get_players().at(10).get_username(), "first") << "the first record for an id wins";
	EXPECT_FALSE(session->get_players().at(10).is_lobby_owner());
	EXPECT_FALSE(session->is_playing_online());

	GamePlayer owner_a = player(20, "owner a", true);
	GamePlayer owner_b = player(30, "owner b", true);
	session->add_player(owner_a);
	EXPECT_TRUE(session->is_playing_online());
	session->add_player(owner_b);
	// The expected owner is found by walking the map instead of assuming 20 comes before 30, so
	// the check holds for whatever order the container iterates in.
	int64_t first_owner = 0;
	for (const auto &[id, p] : session->get_players()) {
		if (p.is_lobby_owner()) {
			first_owner = id;
			break;
		}
	}
	EXPECT_EQ(session->get_lobby_owner_id(), first_owner) << "the first owner in the map's order";
}

TEST_F(SessionTest, ReasonTexts) {
	// The values 3 and -1 lie just past either end of the known reasons, and both must fall back
	// to the same text.
	const std::pair<int32_t, const char *> cases[] = {
		{ 0, "Internet connection lost" },
		{ 1, "The game host disconnected" },
		{ 2, "Time over" },
		{ 3, "Unknown" },
		{ -1, "Unknown" },
	};
	for (const auto &[value, text] : cases) {
		session->set_reason_for_game_finishing(static_cast<GameSessionData::REASON_FINISHED>(value));
		EXPECT_EQ(session->get_reason_for_game_finishing_str(), text) << value;
	}
}

TEST_F(SessionTest, SingletonsSwitchTheirProcessingOffWhenReady) {
	auto *carrier = memnew(GlobalSignalCarrier);
	auto *life_cycle = memnew(GameLifeCycleManager);
	root()->add_child(carrier);
	root()->add_child(life_cycle);
	// The casts give the list one element type; a braced list of three different pointer types
	// would not deduce.
	for (Node *node : { static_cast<Node *>(session), static_cast<Node *>(carrier), static_cast<Node *>(life_cycle) }) {
		EXPECT_FALSE(node->is_processing()) << String(node->get_class()).utf8().get_data();
		EXPECT_FALSE(node->is_physics_processing());
		EXPECT_FALSE(node->is_processing_input());
	}
	EXPECT_FALSE(carrier->is_processing_internal());

	// Each signal declares the arguments it is emitted with.
	const auto signals = standin::find_class("GlobalSignalCarrier").signals;
	// Compared index by index, so the order of the signals matters as well as their names and
	// argument types.
	const std::vector<std::pair<std::string, std::vector<std::pair<std::string, Variant::Type>>>> expected = {
		{ "signal_enemy_died", { { "enemy_id", Variant::INT }, { "death_position", Variant::VECTOR3 } } },
		{ "signal_gold_collected", { { "gold_id", Variant::INT } } },
		{ "signal_player_disconnected", { { "player_id", Variant::INT } } },
	};
	// This has to stop the test on a mismatch, because the loop indexes signals by the positions
	// of expected.
	ASSERT_EQ(signals.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i) {
		EXPECT_EQ(signals[i].name, expected[i].first);
		ASSERT_EQ(signals[i].arguments.size(), expected[i].second.size()) << expected[i].first;
		for (size_t a = 0; a < expected[i].second.size(); ++a) {
			EXPECT_EQ(signals[i].arguments[a].name, expected[i].second[a].first) << expected[i].first;
			EXPECT_EQ(signals[i].arguments[a].type, expected[i].second[a].second) << expected[i].first;
		}
	}
}

} // namespace
