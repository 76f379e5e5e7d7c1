/*
 * Runs the gold manager behind a coordinator and checks how gold is dropped, collected and
 * counted, both here and between peers. Local events are signals on the carrier and act at once,
 * while a peer's messages go through receive and wait for a frame. What the manager sends is read
 * back with sent, which also empties the outgoing side, so tests call it to discard earlier
 * messages before they check later ones. The score is watched in two places that must agree, the
 * label and the session.
 */
#include "coordinator_harness.hpp"
#include "gold_classes.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "multiplayer/world_bounds.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/resource_dir.hpp>
#include <standin/text.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace godot;

namespace {

constexpr int64_t LOCAL = 1;
constexpr int64_t PEER = 2;

// One of the manager's messages as the peers send it.
struct Sent {
	// PrintTo uses these values as indexes into its table of names, so the two must keep the same
	// order.
	enum Kind { SPAWNED, COLLECTED, SCORE } kind;
	int64_t id = 0; // gold id, or the score
	Vector3 position;
	bool operator==(const Sent &) const = default;
};

// GoogleTest calls this to show a value when a comparison fails. A drop of piece 12 prints as
// "spawned(12 at 3, 20, -2)" and a score as "score(50)"; the position is left out where it carries
// nothing.
void PrintTo(const Sent &p_sent, std::ostream *p_out) {
	static const char *const KINDS[] = { "spawned", "collected", "score" };
	*p_out << KINDS[p_sent.kind] << "(" << p_sent.id;
	if (p_sent.kind == Sent::SPAWNED) {
		*p_out << " at " << p_sent.position.x << ", " << p_sent.position.y << ", " << p_sent.position.z;
	}
	*p_out << ")";
}

// Keeps the order in which the messages were sent, which the tests compare as well. Each
// message_as call gives null for another type, so the chain finds the one that fits. An unexpected
// type fails the test, but the rest is still decoded.
std::vector<Sent> decode(const std::vector<std::string> &p_datagrams) {
	std::vector<Sent> sent;
	for (const std::string &datagram : p_datagrams) {
		const auto *message = flatbuffers::GetRoot<flatice::GameMessage>(datagram.data());
		if (const auto *spawned = message->message_as_GOLD_SPAWNED()) {
			sent.push_back({ Sent::SPAWNED, spawned->gold_id(),
					game_events::GameEvent::deserialise_vector3(spawned->position()) });
		} else if (const auto *collected = message->message_as_GOLD_COLLECTED()) {
			// The position stays zero for collections and scores, so that equality with an
			// expected value written with {} holds.
			sent.push_back({ Sent::COLLECTED, collected->gold_id(), {} });
		} else if (const auto *score = message->message_as_GAME_SCORE_UPDATED()) {
			sent.push_back({ Sent::SCORE, score->score(), {} });
		} else {
			ADD_FAILURE() << "unexpected message type " << static_cast<int>(message->message_type());
		}
	}
	return sent;
}

// The manager in a game screen of its own with its two children, registered
// with the coordinator as the game screen registers it. The gold scene is the
// project's.
class GoldManagerTest : public qv_test::EngineTest {
protected:
	// Held by pointer because the harness needs the root, which is there only after the base
	// class's SetUp.
	std::unique_ptr<qv_test::CoordinatorHarness> net;
	GoldManager *manager = nullptr;
	Label *label = nullptr;
	Node *container = nullptr;

	static void SetUpTestSuite() { qv_test::register_gold_classes(); }

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		net = std::make_unique<qv_test::CoordinatorHarness>(root());
	}

	void TearDown() override {
		// The coordinator holds the manager as observer and sync, so it has to let go before the
		// base teardown takes the tree down. The manager is null when a test never added one.
		if (manager != nullptr) {
			net->coordinator->unregister_observer(manager);
			net->coordinator->unregister_sync(manager);
		}
		EngineTest::TearDown();
		net.reset();
	}

	void add_manager(bool p_online = true) {
		// One other player makes the game online, none makes it offline. The players have to be in
		// place before the manager enters the tree, since it then decides whether to process.
		if (p_online) {
			net->add_players(LOCAL, { PEER });
		} else {
			net->add_players(LOCAL, {});
		}
		manager = memnew(GoldManager);
		manager->set_name("GoldManager");
		label = memnew(Label);
		// The manager finds its two children by these names, so both are named and added before it
		// enters the tree at the end of this method.
		label->set_name(GoldManager::GOLD_LABEL_NAME);
		label->set_text("0");
		manager->add_child(label);
		container = memnew(Node3D);
		container->set_name(GoldManager::GOLD_CONTAINER_NAME);
		manager->add_child(container);
		net->coordinator->register_sync(manager);
		net->coordinator->register_observer(manager);
		root()->add_child(manager);
	}

	std::string label_text() const { return standin::utf8(label->get_text()); }
	int32_t session_score() const { return net->session->get_game_score(); }

	// The signal's handlers run before this returns, so a test can look for the piece or the
	// message without running a frame.
	void enemy_died(int64_t p_id, const Vector3 &p_position) {
		net->carrier->emit_signal(GlobalSignalCarrier::SIGNAL_ENEMY_DIED, p_id, p_position);
	}
	void gold_collected(int64_t p_id) { net->carrier->emit_signal(GlobalSignalCarrier::SIGNAL_GOLD_COLLECTED, p_id); }

	// Messages from the peer, through the coordinator, applied in the next
	// frame.
	void receive(std::initializer_list<game_events::GameEvent *> p_events, int p_frames = 1) {
		// Events are applied in the order given. A frame applies at most five, so a longer list
		// needs a higher p_frames.
		for (game_events::GameEvent *event : p_events) {
			net->deliver(PEER, qv_test::datagram_of(*event));
		}
		net->flush_incoming();
		frames(p_frames);
	}

	std::vector<Sent> sent() { return decode(net->flush_outgoing()); }

	// Pieces are named by their id, which is how one is found. The result is null when there is
	// none, but a collected piece is still found until the end of the frame that frees it.
	Gold *piece(int64_t p_id) const {
		return Object::cast_to<Gold>(container->get_node_or_null(NodePath(String::num_int64(p_id))));
	}
	// The pieces still in the container and not on their way out.
	int live_pieces() const {
		int count = 0;
		for (int i = 0; i < container->get_child_count(); ++i) {
			// queue_free leaves a node among the children until the end of the frame, so a plain
			// child count would still include collected pieces.
			count += container->get_child(i)->is_queued_for_deletion() ? 0 : 1;
		}
		return count;
	}
};

TEST_F(GoldManagerTest, ADeathDropsOnePieceAtHeightTwentyAndAnnouncesIt) {
	add_manager();
	EXPECT_TRUE(manager->is_processing());
	EXPECT_FALSE(manager->is_physics_processing());
	struct Case {
		int64_t id;
		Vector3 death;
		Vector3 drop;
	};
	// Only x and z come from the death; the height becomes 20 whether the enemy died above or
	// below it. A death at (3, 3.5, -2) drops at (3, 20, -2), and one at height -40 also drops at
	// 20.
	for (const Case &c : { Case{ 12, Vector3(3, 3.5f, -2), Vector3(3, 20, -2) },
			 Case{ 13, Vector3(-7.25f, -40, 0.5f), Vector3(-7.25f, 20, 0.5f) },
			 Case{ 14, Vector3(0, 20, 0), Vector3(0, 20, 0) } }) {
		SCOPED_TRACE(c.id);
		enemy_died(c.id, c.death);
		Gold *gold = piece(c.id);
		ASSERT_NE(gold, nullptr);
		EXPECT_EQ(gold->get_id(), c.id);
		EXPECT_EQ(gold->get_parent(), container);
		EXPECT_EQ(gold->get_global_position(), c.drop);
		// Reading the messages also clears them, so each round sees only its own announcement.
		EXPECT_EQ(sent(), (std::vector<Sent>{ Sent{ Sent::SPAWNED, c.id, c.drop } }));
	}
}

TEST_F(GoldManagerTest, APieceIsDroppedOnceWhoeverAnnouncesItAndNeverAfterItsCollection) {
	add_manager();
	game_events::GoldSpawned peer_drop(12, Vector3(3, 20, -2));
	enemy_died(12, Vector3(3, 1, -2));
	ASSERT_EQ(sent().size(), 1u);
	receive({ &peer_drop }); // the peer saw the same death
	// The same id at another place: the id alone decides that this is a repeat, not the position.
	enemy_died(12, Vector3(5, 1, 5));
	EXPECT_EQ(live_pieces(), 1);
	EXPECT_TRUE(sent().empty()) << "a drop that changes nothing is not announced";

	game_events::GoldSpawned first_here(30, Vector3(1, 20, 1));
	receive({ &first_here });
	ASSERT_NE(piece(30), nullptr) << "a received drop is made here too";
	EXPECT_EQ(piece(30)->get_global_position(), Vector3(1, 20, 1));
	EXPECT_TRUE(sent().empty()) << "and not announced again";

	gold_collected(12);
	frames(1); // the piece is freed
	// Discards the collection and score messages of piece 12, so the check below sees only what
	// the late announcements cause.
	sent();
	// The piece is no longer in the container, so looking there would not stop a new drop. The
	// manager has to remember collected ids for this.
	receive({ &peer_drop });
	enemy_died(12, Vector3(3, 1, -2));
	EXPECT_EQ(piece(12), nullptr) << "a late announcement does not bring a collected piece back";
	EXPECT_TRUE(sent().empty());
}

// Peer A collects piece 7 (value 10) at score 40; peer B still holds the
// piece. Both run this manager: A's side collects by the soldier's signal, B's
// side by A's message, and each ignores the other's echo.
TEST_F(GoldManagerTest, ACollectionIsCountedOnceOnEveryPeerAndItsEchoEnds) {
	add_manager();
	game_events::GameScoreUpdated forty(40);
	receive({ &forty });
	ASSERT_EQ(label_text(), "40");
	game_events::GoldSpawned seven_drop(7, Vector3(0, 20, 0));
	game_events::GoldSpawned eight_drop(8, Vector3(2, 20, 0));
	receive({ &seven_drop, &eight_drop });
	// Set by hand so that the sums below do not depend on the value in the gold scene.
	piece(7)->set_gold_value(10);
	piece(8)->set_gold_value(10);

	// A's side: the soldier touched piece 7.
	gold_collected(7);
	EXPECT_EQ(label_text(), "50");
	EXPECT_EQ(session_score(), 50);
	EXPECT_TRUE(piece(7)->is_queued_for_deletion());
	// The collection goes out before the score, and the score is the new total of 50, not the 10
	// that were added.
	EXPECT_EQ(sent(), (std::vector<Sent>{ { Sent::COLLECTED, 7, {} }, { Sent::SCORE, 50, {} } }));
	// B's answer to it changes nothing here.
	game_events::GoldCollected seven(7);
	game_events::GameScoreUpdated fifty(50);
	// Piece 7 may still be waiting to be freed when its collection comes back. Counting it again
	// would give 60, and answering would keep the two peers sending to each other. The score of 50
	// is no higher than the one here, so it changes nothing either.
	receive({ &seven, &fifty });
	EXPECT_EQ(label_text(), "50");
	EXPECT_TRUE(sent().empty());

	// B's side: piece 8 is still here when A's collection arrives.
	game_events::GoldCollected eight(8);
	game_events::GameScoreUpdated sixty(60);
	receive({ &eight });
	EXPECT_EQ(label_text(), "60");
	EXPECT_EQ(session_score(), 60);
	EXPECT_EQ(piece(8), nullptr) << "freed at the end of the frame";
	// This side adds the 10 itself and answers with its own total, so both peers reach 60 on their
	// own. The score of 60 that follows is equal and ends the exchange.
	EXPECT_EQ(sent(), (std::vector<Sent>{ { Sent::COLLECTED, 8, {} }, { Sent::SCORE, 60, {} } }));
	receive({ &sixty });
	EXPECT_TRUE(sent().empty());
}

TEST_F(GoldManagerTest, TheScoreOnlyGoesUpAndNeverOverflows) {
	add_manager();
	struct Case {
		int32_t received;
		const char *shown;
	};
	// Each row starts from the score the row before left, so their order matters. Only 50 and then
	// 60 raise it; 30, the repeated 50 and the negative values leave it as it was.
	for (const Case &c : { Case{ 50, "50" }, Case{ 30, "50" }, Case{ 50, "50" }, Case{ 60, "60" },
			 Case{ std::numeric_limits<int32_t>::min(), "60" }, Case{ -1, "60" } }) {
		SCOPED_TRACE(c.received);
		game_events::GameScoreUpdated score(c.received);
		receive({ &score });
		EXPECT_EQ(label_text(), c.shown);
		EXPECT_EQ(std::to_string(session_score()), c.shown);
	}
	EXPECT_TRUE(sent().empty()) << "a received score is not passed on";

	// A piece worth more than the score has room for stops at the top.
	game_events::GoldSpawned drop(5, Vector3(0, 20, 0));
	receive({ &drop });
	// The score is 60 here, so adding this value would overflow a 32-bit integer. The sum has to
	// stop at 2147483647 and not wrap to a negative score.
	piece(5)->set_gold_value(std::numeric_limits<int32_t>::max());
	gold_collected(5);
	EXPECT_EQ(session_score(), std::numeric_limits<int32_t>::max());
	EXPECT_EQ(label_text(), "2147483647");
	EXPECT_EQ(sent().back(), (Sent{ Sent::SCORE, std::numeric_limits<int32_t>::max(), {} }));
}

TEST_F(GoldManagerTest, APieceWorthNothingIsStillAnnouncedAndLeavesTheScore) {
	add_manager();
	enemy_died(3, Vector3());
	piece(3)->set_gold_value(0);
	sent();
	gold_collected(3);
	EXPECT_EQ(label_text(), "0");
	// The score message is sent with every counted collection, even when the total has not
	// changed.
	EXPECT_EQ(sent(), (std::vector<Sent>{ { Sent::COLLECTED, 3, {} }, { Sent::SCORE, 0, {} } }));
	// Neither id was ever dropped: 99 comes by the local signal and 98 from the peer, so both ways
	// of collecting are covered.
	gold_collected(99);
	game_events::GoldCollected unknown(98);
	receive({ &unknown });
	EXPECT_TRUE(sent().empty()) << "collections of pieces that are not here are ignored";
}

TEST_F(GoldManagerTest, AtMostFiveMessagesAreAppliedEachFrame) {
	add_manager();
	std::vector<game_events::GameScoreUpdated> scores;
	for (int32_t score = 1; score <= 12; ++score) {
		scores.emplace_back(score);
	}
	for (auto &score : scores) {
		net->deliver(PEER, qv_test::datagram_of(score));
	}
	// Hands over all twelve messages without running a frame, so they wait together and the frame
	// limit is what spreads them out.
	net->flush_incoming();
	std::vector<std::string> shown;
	for (int frame = 0; frame < 4; ++frame) {
		frames(1);
		shown.push_back(label_text());
	}
	// Scores 1 to 5 are applied in the first frame, 6 to 10 in the second and the last two in the
	// third, and the label shows the last one applied. The fourth frame finds nothing waiting.
	EXPECT_EQ(shown, (std::vector<std::string>{ "5", "10", "12", "12" }));
}

TEST_F(GoldManagerTest, DropsFromAPeerAtPositionsThatAreNotFiniteOrOutsideTheWorldAreIgnored) {
	add_manager();
	qv_test::LogCapture log;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	// The smallest float above the bound, so that together with the accepted drop at the end it
	// pins the limit exactly.
	const float beyond = std::nextafter(world_bounds::WORLD_BOUND, inf);
	int64_t id = 40;
	// Covers values that are not finite, finite ones that are far too large, and ones just past
	// the bound, on different axes and with both signs.
	for (const Vector3 &position : { Vector3(nan, 20, 0), Vector3(0, inf, 0), Vector3(0, 20, -inf),
				 Vector3(3.3e38f, 20, 0), Vector3(0, 20, -1e30f), Vector3(beyond, 20, 0), Vector3(0, -beyond, 0) }) {
		SCOPED_TRACE(id);
		game_events::GoldSpawned drop(id, position);
		receive({ &drop });
		EXPECT_EQ(piece(id), nullptr);
		++id;
	}
	EXPECT_EQ(live_pieces(), 0);
	// The first is logged; the rest, within the second, are only counted.
	EXPECT_EQ(log.count("Ignoring gold 40 dropped at a position that is not finite or outside the world by player 2"), 1u)
			<< log.text();
	// The shorter text matches a refusal of any id, so this proves that seven refused drops, 40 to
	// 46, gave a single line.
	EXPECT_EQ(log.count("dropped at a position"), 1u);
	// The bound itself is inside.
	game_events::GoldSpawned edge(id, Vector3(world_bounds::WORLD_BOUND, 20, -world_bounds::WORLD_BOUND));
	receive({ &edge });
	EXPECT_NE(piece(id), nullptr);
}

// A peer announcing new ids without end: the pieces stop at the cap, local
// deaths past it drop nothing either, and the cap is reported once.
TEST_F(GoldManagerTest, NoMoreThanTheCapOfPiecesLieInTheWorld) {
	add_manager();
	qv_test::LogCapture log;
	constexpr int64_t FLOOD = GoldManager::MAX_LIVE_GOLD + 20;
	for (int64_t id = 1; id <= FLOOD; ++id) {
		game_events::GoldSpawned drop(id, Vector3(static_cast<float>(id % 50), 20, 0));
		net->deliver(PEER, qv_test::datagram_of(drop));
	}
	net->flush_incoming();
	// The division rounds down, so one more frame covers the remainder and the whole flood has
	// been read.
	frames(static_cast<int>(FLOOD / GoldManager::MESSAGES_PER_FRAME) + 1);
	EXPECT_EQ(live_pieces(), GoldManager::MAX_LIVE_GOLD);
	EXPECT_NE(piece(GoldManager::MAX_LIVE_GOLD), nullptr);
	// The first to come keep their places: ids up to the cap have pieces, and later ones are
	// refused instead of pushing older pieces out.
	EXPECT_EQ(piece(GoldManager::MAX_LIVE_GOLD + 1), nullptr);
	sent();
	// An id that no message has used, so only the cap can be the reason for refusing it.
	enemy_died(FLOOD + 1, Vector3(1, 0, 1));
	EXPECT_EQ(piece(FLOOD + 1), nullptr);
	EXPECT_TRUE(sent().empty());
	EXPECT_EQ(log.count("Not dropping more gold: " + std::to_string(GoldManager::MAX_LIVE_GOLD) +
						" pieces is the most that lie in a game at once"),
			1u);
	// A collection makes room again.
	gold_collected(1);
	// Lets the collected piece be freed, so that the container has really lost one before the next
	// death.
	frames(1);
	enemy_died(FLOOD + 2, Vector3(1, 0, 1));
	EXPECT_NE(piece(FLOOD + 2), nullptr);
}

// Messages wait in a bounded queue: past it the oldest go, so a flood
// neither grows memory nor delays the newest messages without end.
TEST_F(GoldManagerTest, AFloodOfMessagesKeepsOnlyTheNewestWaiting) {
	add_manager();
	constexpr int32_t EXTRA = 100;
	// The flood is 100 messages longer than the queue, so scores 1 to 100 are pushed out and 101
	// is the oldest left.
	const auto capacity = static_cast<int32_t>(NetworkReceivableNode::DEFAULT_QUEUE_CAPACITY);
	for (int32_t score = 1; score <= capacity + EXTRA; ++score) {
		game_events::GameScoreUpdated update(score);
		net->deliver(PEER, qv_test::datagram_of(update));
	}
	net->flush_incoming();
	frames(1);
	// The first frame applies 101 to 105, so the label shows 105. Had the queue dropped the newest
	// messages instead, it would show 5.
	EXPECT_EQ(label_text(), std::to_string(EXTRA + GoldManager::MESSAGES_PER_FRAME));
	// Enough frames to empty a full queue, with one added for the remainder. The newest score must
	// be the last one applied.
	frames(capacity / GoldManager::MESSAGES_PER_FRAME + 1);
	EXPECT_EQ(label_text(), std::to_string(capacity + EXTRA));
}

// The coordinator hands over only the three observed types; anything else
// that reaches the manager is logged and still counts against the five.
TEST_F(GoldManagerTest, AMessageOfAnotherTypeIsLoggedAndCounted) {
	add_manager();
	qv_test::LogCapture log;
	// Goes straight to the manager, because the coordinator would not pass on a type the manager
	// does not observe.
	const auto hand_over = [&](game_events::GameEvent &p_event) {
		const std::string datagram = qv_test::datagram_of(p_event);
		IncomingMessage message(PEER, PEER + 1000,
				std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size()));
		ASSERT_TRUE(message.deserialise());
		manager->unsafe_process_network_event(std::move(message));
	};
	game_events::HeartbeatEvent heartbeat(PEER, 1);
	game_events::GameScoreUpdated score(9);
	// Five messages fill the first frame's share although none of them does anything, so the score
	// behind them is applied only in the second frame.
	for (int i = 0; i < 5; ++i) {
		hand_over(heartbeat);
	}
	hand_over(score);
	frames(1);
	EXPECT_EQ(log.count("Unhandled event type: GAME_MESSAGE_TYPE_HEARTBEAT"), 5u) << log.text();
	EXPECT_EQ(label_text(), "0");
	frames(1);
	EXPECT_EQ(label_text(), "9");
}

TEST_F(GoldManagerTest, OfflineGoldIsDroppedAndCountedWithoutMessages) {
	add_manager(false);
	EXPECT_FALSE(manager->is_processing()) << "nothing to receive";
	enemy_died(4, Vector3(1, 0, 1));
	ASSERT_NE(piece(4), nullptr);
	piece(4)->set_gold_value(15);
	// Drops and collections come by signal, so they work although the manager does not process.
	// The label and the session are updated as in an online game, and only the sending falls away.
	gold_collected(4);
	EXPECT_EQ(label_text(), "15");
	EXPECT_EQ(session_score(), 15);
	EXPECT_TRUE(sent().empty());
}

} // namespace
