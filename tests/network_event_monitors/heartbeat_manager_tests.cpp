#include "coordinator_harness.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "util/function_name_resolver.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/text.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace godot;

namespace {

// The expected log lines spell these ids out as "player 1", "Player 2" and "player 3", so a
// changed value here needs the strings changed too.
constexpr int64_t LOCAL = 1;
constexpr int64_t SILENT = 2;
constexpr int64_t OTHER = 3;

// Records the players announced on the signal carrier, on the main thread.
class DisconnectListener : public Node {
	GDCLASS(DisconnectListener, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD(FunctionNameResolver::resolve<DisconnectListener, &DisconnectListener::on_player_disconnected>(),
									 "player_id"),
				&DisconnectListener::on_player_disconnected);
	}

public:
	std::vector<int64_t> players;
	bool on_main_thread = true;
	// Taken when the listener is constructed, so the listener has to be made on the main thread,
	// as SetUp does.
	std::thread::id main_thread = std::this_thread::get_id();

	void on_player_disconnected(int64_t p_player_id) {
		// Once false it stays false, so a later call on the main thread can't hide an earlier one
		// from another thread.
		on_main_thread = on_main_thread && std::this_thread::get_id() == main_thread;
		players.push_back(p_player_id);
	}
};

struct SentHeartbeat {
	int64_t player_id;
	int64_t timestamp;
	// Lets whole vectors of heartbeats be compared in one EXPECT_EQ, id and time together.
	bool operator==(const SentHeartbeat &) const = default;
};

// What the monitor sent: heartbeats and disconnection notices.
struct Sent {
	std::vector<SentHeartbeat> heartbeats;
	std::vector<int64_t> disconnected;
};

// The message_as_ accessors return null for any other message type, so the chain picks the one
// that matches. The values are copied out because GetRoot only reads in place inside the datagram.
Sent decode(const std::vector<std::string> &p_datagrams) {
	Sent sent;
	for (const std::string &datagram : p_datagrams) {
		const auto *message = flatbuffers::GetRoot<flatice::GameMessage>(datagram.data());
		if (const auto *heartbeat = message->message_as_HEARTBEAT()) {
			sent.heartbeats.push_back({ heartbeat->player_id(), heartbeat->timestamp_ms() });
		} else if (const auto *notice = message->message_as_HEARTBEAT_PLAYER_DISCONNECTED()) {
			sent.disconnected.push_back(notice->player_id());
		} else {
			// Marks the test as failed without leaving the loop, so the remaining datagrams are
			// still decoded.
			ADD_FAILURE() << "unexpected message type " << static_cast<int>(message->message_type());
		}
	}
	return sent;
}

class HeartbeatTest : public qv_test::EngineTest {
protected:
	std::unique_ptr<qv_test::CoordinatorHarness> net;
	// The monitor gets a pointer to it. As a member of the fixture it lasts until after TearDown.
	FunctionalGameMessageBus bus;
	// Stays null until add_monitor runs, which TearDown relies on. The tree owns the node and its
	// children, not the fixture.
	HeartbeatManager *monitor = nullptr;
	DisconnectListener *listener = nullptr;
	Timer *timer = nullptr;
	Label *label = nullptr;

	// Runs once before the first SetUp, as a class is registered a single time while its nodes are
	// made anew in every test.
	static void SetUpTestSuite() {
		ClassDB::register_class<HeartbeatManager>();
		ClassDB::register_class<DisconnectListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		net = std::make_unique<qv_test::CoordinatorHarness>(root());
		listener = memnew(DisconnectListener);
		root()->add_child(listener);
		// A failed assertion in SetUp keeps the test body from running, so a listener without its
		// connection can't pass for one that heard nothing.
		ASSERT_EQ(net->carrier->connect(GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED,
						  Callable(listener, FunctionNameResolver::resolve<DisconnectListener,
													 &DisconnectListener::on_player_disconnected>())),
				OK);
	}

	void TearDown() override {
		if (monitor != nullptr) {
			// Done while monitor and coordinator both still exist, and before the base class tears
			// the engine side down.
			net->coordinator->unregister_observer(monitor);
			net->coordinator->unregister_sync(monitor);
		}
		EngineTest::TearDown();
		net.reset();
	}

	// The monitor as the game screen sets it up: registered with the
	// coordinator and given the bus before its _ready. Without a period the
	// test ticks by hand and the timer is stopped once it has started.
	void add_monitor(std::initializer_list<int64_t> p_remote_ids, std::optional<double> p_period = std::nullopt) {
		net->add_players(LOCAL, p_remote_ids);
		monitor = memnew(HeartbeatManager);
		monitor->set_name("HeartbeatManager");
		timer = memnew(Timer);
		// Timer and label carry the manager's own names and are attached before the monitor enters
		// the tree, because entering it runs _ready.
		timer->set_name(HeartbeatManager::HEARTBEAT_TIMER_NAME);
		timer->set_wait_time(p_period.value_or(1.0));
		monitor->add_child(timer);
		label = memnew(Label);
		label->set_name(HeartbeatManager::LATENCY_LABEL_NAME);
		// Differs from anything the monitor writes, so a later "Ping: 0 ms" must have come from
		// the monitor.
		label->set_text("scene text");
		monitor->add_child(label);
		net->coordinator->register_sync(monitor);
		net->coordinator->register_observer(monitor);
		bus.register_source(net->session);
		monitor->set_game_message_bus(&bus);
		root()->add_child(monitor);
		if (!p_period.has_value()) {
			timer->stop();
		}
	}

	std::string label_text() const { return standin::utf8(label->get_text()); }
	// The milliseconds the label shows, -1 when it shows no "Ping: N ms".
	int64_t shown_ping() const {
		const std::string text = label_text();
		// Prefix and suffix take 6 + 3 characters, so 10 is the shortest text that still holds a
		// digit.
		if (text.rfind("Ping: ", 0) != 0 || text.size() < 10 || text.substr(text.size() - 3) != " ms") {
			return -1;
		}
		// "Ping: 37 ms" has 11 characters: from position 6, 11 - 9 = 2 characters are taken,
		// giving 37.
		return std::stoll(text.substr(6, text.size() - 9));
	}

	// A tick, then the frame that runs its deferred calls.
	void tick() {
		monitor->on_heartbeat_timer_timeout();
		frames(1);
	}

	// Our own heartbeat, echoed by a remote player.
	void echo(int64_t p_sender_id, int64_t p_timestamp) {
		// It counts as an echo because it names LOCAL while somebody else sends it. It is only
		// queued here: flush_incoming has to run before the tick that should see it.
		net->deliver(p_sender_id, game_events::HeartbeatEvent(LOCAL, p_timestamp));
	}
};

TEST_F(HeartbeatTest, AOnePlayerGameStaysIdleAndHidesItsLabel) {
	// A period is passed so that add_monitor doesn't stop the timer itself; a stopped timer is
	// then the monitor's doing.
	add_monitor({}, 0.05);
	EXPECT_FALSE(label->is_visible());
	EXPECT_TRUE(timer->is_stopped());
	EXPECT_FALSE(monitor->is_processing());
	EXPECT_FALSE(monitor->is_physics_processing());
	EXPECT_FALSE(timer->is_connected("timeout",
			Callable(monitor, FunctionNameResolver::resolve<HeartbeatManager, &HeartbeatManager::on_heartbeat_timer_timeout>())));
}

TEST_F(HeartbeatTest, OnlineItsTimerSendsHeartbeatsWithTheLocalIdAndTheTime) {
	add_monitor({ SILENT }, 0.05);
	EXPECT_TRUE(label->is_visible());
	EXPECT_EQ(label_text(), "Ping: 0 ms");
	EXPECT_FALSE(timer->is_stopped());
	EXPECT_DOUBLE_EQ(timer->get_wait_time(), 0.05) << "the scene's period";
	EXPECT_FALSE(monitor->is_processing());

	const int64_t before = HeartbeatManager::get_current_timestamp();
	// Four frames are about 67 ms, past the first period of 50 ms and short of the second at 100
	// ms, hence exactly one heartbeat below.
	frames(4); // one period at 60 frames a second
	const int64_t after = HeartbeatManager::get_current_timestamp();
	const Sent sent = decode(net->flush_outgoing());
	ASSERT_EQ(sent.heartbeats.size(), 1u);
	EXPECT_EQ(sent.heartbeats[0].player_id, LOCAL);
	EXPECT_GE(sent.heartbeats[0].timestamp, before);
	EXPECT_LE(sent.heartbeats[0].timestamp, after);
}

TEST_F(HeartbeatTest, OnlyTheSendersOwnHeartbeatIsEchoedUnchanged) {
	add_monitor({ SILENT, OTHER });
	struct Case {
		int64_t sender;
		int64_t player_id;
		bool echoed;
	};
	// In turn: a player's own heartbeat, one naming a different player, one naming an id outside
	// the game, and one naming us, which is an echo and must not be sent back again.
	for (const Case &c : { Case{ OTHER, OTHER, true }, Case{ OTHER, SILENT, false }, Case{ SILENT, 77, false },
			 Case{ OTHER, LOCAL, false } }) {
		SCOPED_TRACE(testing::Message() << "sender " << c.sender << ", heartbeat of " << c.player_id);
		net->deliver(c.sender, game_events::HeartbeatEvent(c.player_id, 123456789));
		net->flush_incoming();
		// Emptied in every round, so an echo can't be taken for the next case's answer. The timer
		// is stopped, so no heartbeat of our own mixes in.
		const Sent sent = decode(net->flush_outgoing());
		const std::vector<SentHeartbeat> expected =
				c.echoed ? std::vector<SentHeartbeat>{ { c.player_id, 123456789 } } : std::vector<SentHeartbeat>{};
		EXPECT_EQ(sent.heartbeats, expected);
	}
}

// The latency is taken when the echo is handled. Both echoes are handled here,
// straight after their timestamps were made; when the clock moved on in
// between, the round is tried again.
TEST_F(HeartbeatTest, TheLabelShowsTheIntegerMeanOfTheFreshLatencies) {
	// Player 4 never echoes in this test. Were it counted with latency 0, the mean would be (30 +
	// 45 + 0) / 3 = 25 instead of 37.
	add_monitor({ SILENT, OTHER, 4 });
	tick(); // uses up the records' initial echoes
	EXPECT_EQ(label_text(), "Ping: 0 ms") << "the initial records count with latency 0";
	tick();
	EXPECT_EQ(label_text(), "Ping: 0 ms") << "no fresh echo";

	// Bypasses the harness's queue and calls the monitor directly, so hardly any time passes
	// between making a timestamp and handling it. The span views the local string, which lasts
	// until the call returns.
	const auto echo_here = [&](int64_t p_sender, int64_t p_timestamp) {
		game_events::HeartbeatEvent event(LOCAL, p_timestamp);
		const std::string datagram = qv_test::datagram_of(event);
		IncomingMessage message(p_sender, p_sender + 1000,
				std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size()));
		ASSERT_TRUE(message.deserialise());
		monitor->unsafe_process_network_event(std::move(message));
	};
	bool exact = false;
	for (int attempt = 0; attempt < 50 && !exact; ++attempt) {
		const int64_t now = HeartbeatManager::get_current_timestamp();
		echo_here(SILENT, now - 30);
		echo_here(OTHER, now - 45);
		// The same millisecond before and after means both echoes were handled at exactly now,
		// with latencies of 30 and 45.
		exact = HeartbeatManager::get_current_timestamp() == now;
		// Also runs after an inexact round, using up its echoes so that the next attempt starts
		// with none.
		tick();
	}
	ASSERT_TRUE(exact) << "the clock kept moving between the echoes";
	EXPECT_EQ(label_text(), "Ping: 37 ms") << "(30 + 45) / 2, player 4 sent no echo";
}

TEST_F(HeartbeatTest, ASilentPlayerGetsThreeWarningsThenOneDisconnection) {
	add_monitor({ SILENT, OTHER });
	qv_test::LogCapture log;
	const std::string missed = "Missed heartbeat from player 2. Missed count: ";
	const std::string gone = "Player 2 has disconnected due to inactivity. Missed count: 4";
	tick(); // the records start with an echo
	// Throws away what the first tick sent, so the notice read further down belongs to the checks
	// that follow.
	net->flush_outgoing();
	for (int count = 1; count <= 3; ++count) {
		// Player 3 answers before every check, which leaves player 2 as the only one that can be
		// missed.
		echo(OTHER, HeartbeatManager::get_current_timestamp());
		net->flush_incoming();
		tick();
		EXPECT_EQ(log.count(missed + std::to_string(count)), 1u) << log.text();
		EXPECT_TRUE(listener->players.empty());
	}
	EXPECT_FALSE(log.contains("player 3")) << "the answering player is never missed";
	// The fourth check in a row without an echo from player 2 is the one that announces it instead
	// of warning.
	echo(OTHER, HeartbeatManager::get_current_timestamp());
	net->flush_incoming();
	tick();
	EXPECT_EQ(log.count(gone), 1u) << log.text();
	EXPECT_EQ(listener->players, std::vector<int64_t>{ SILENT });
	EXPECT_TRUE(listener->on_main_thread);
	EXPECT_EQ(decode(net->flush_outgoing()).disconnected, std::vector<int64_t>{ SILENT });

	// Its count runs on and wraps past 255: the warnings come again, the
	// disconnection does not.
	for (int count = 5; count <= 255 + 5; ++count) {
		echo(OTHER, HeartbeatManager::get_current_timestamp());
		net->flush_incoming();
		tick();
	}
	EXPECT_EQ(log.count("Missed heartbeat from player 2"), 7u) << "counts 1 to 3, then 0 to 3 after the wrap";
	EXPECT_EQ(log.count(missed + "0"), 1u);
	EXPECT_EQ(log.count("has disconnected due to inactivity"), 1u);
	EXPECT_EQ(listener->players, std::vector<int64_t>{ SILENT });
	EXPECT_TRUE(decode(net->flush_outgoing()).disconnected.empty());
	EXPECT_FALSE(log.contains("player 3")) << "the answering player is never missed";
}

TEST_F(HeartbeatTest, AnEchoAfterMissedChecksReconnectsAndCountsAgain) {
	add_monitor({ SILENT });
	qv_test::LogCapture log;
	tick();
	tick();
	// The first tick used the initial echo, the other two missed, so the count stands at 2 when
	// the echo arrives.
	tick(); // two missed checks
	echo(SILENT, HeartbeatManager::get_current_timestamp() - 5000);
	net->flush_incoming();
	// Logged while the echo is handled, before any further tick.
	EXPECT_EQ(log.count("Player 2 has reconnected"), 1u);
	tick();
	// The tick before this one uses the echo and this one misses. The count is 1 again; had it run
	// on from 2, the log would show 3.
	tick();
	EXPECT_EQ(log.count("Missed count: 1"), 2u) << "the count started again from 0";
	EXPECT_EQ(log.count("Missed count: 3"), 0u);

	const int64_t sent = HeartbeatManager::get_current_timestamp();
	echo(SILENT, sent - 5000);
	net->flush_incoming();
	// The echo was handled somewhere between the two clock readings, so its latency lies between
	// 5000 and 5000 + waited.
	const int64_t waited = HeartbeatManager::get_current_timestamp() - sent;
	EXPECT_EQ(log.count("Player 2 has reconnected"), 2u);
	tick();
	EXPECT_GE(shown_ping(), 5000) << label_text();
	EXPECT_LE(shown_ping(), 5000 + waited) << label_text();
}

// On a lossy network the echoes of this peer's heartbeats may all be lost
// while the player's own heartbeats still arrive: that player is not silent.
// Their heartbeats count as hearing from them, start the missed count again
// and leave the latency alone; a player sending nothing is still declared
// lost on the fourth check.
TEST_F(HeartbeatTest, APlayerWhoseOwnHeartbeatsArriveIsHeardWithoutEchoes) {
	add_monitor({ SILENT, OTHER });
	qv_test::LogCapture log;
	tick(); // the records start with an echo
	// Whether player 3's own heartbeat arrives before each check: three
	// misses in a row at most.
	for (const bool arrives : { true, false, false, false, true, false, false, false, true, true }) {
		if (arrives) {
			net->deliver(OTHER, game_events::HeartbeatEvent(OTHER, HeartbeatManager::get_current_timestamp() - 5000));
			net->flush_incoming();
		}
		tick();
		EXPECT_EQ(label_text(), "Ping: 0 ms") << "no echo, so no latency";
	}
	EXPECT_EQ(log.count("Missed heartbeat from player 3. Missed count: 3"), 2u) << log.text();
	EXPECT_EQ(log.count("Missed heartbeat from player 3. Missed count: 4"), 0u) << log.text();
	EXPECT_EQ(log.count("Player 3 has reconnected"), 2u) << log.text();
	EXPECT_FALSE(log.contains("Player 3 has disconnected")) << log.text();
	EXPECT_EQ(log.count("Player 2 has disconnected due to inactivity. Missed count: 4"), 1u) << log.text();
	EXPECT_EQ(listener->players, std::vector<int64_t>{ SILENT });
	EXPECT_EQ(decode(net->flush_outgoing()).disconnected, std::vector<int64_t>{ SILENT });
}

TEST_F(HeartbeatTest, EchoedTimestampsFromTheFutureOrFarPastNeverOverflowTheLatency) {
	add_monitor({ SILENT });
	tick();
	qv_test::LogCapture log;
	struct Case {
		int64_t timestamp;
		const char *label;
	};
	const int64_t max = std::numeric_limits<int64_t>::max();
	const int64_t min = std::numeric_limits<int64_t>::min();
	for (const Case &c : { Case{ min, "Ping: 2147483647 ms" }, Case{ min + 1, "Ping: 2147483647 ms" },
			 Case{ 0, "Ping: 2147483647 ms" }, Case{ max, "Ping: 0 ms" },
			 Case{ HeartbeatManager::get_current_timestamp() + 60000, "Ping: 0 ms" } }) {
		SCOPED_TRACE(c.timestamp);
		echo(SILENT, c.timestamp);
		net->flush_incoming();
		tick();
		EXPECT_EQ(label_text(), c.label);
		EXPECT_FALSE(log.contains("Missed heartbeat")) << "the echo still counts";
	}
	// About one line a second per sender: the first, the rest counted.
	EXPECT_TRUE(log.contains("Player 2 echoed the heartbeat timestamp " + std::to_string(min))) << log.text();
	EXPECT_EQ(log.count("Player 2 echoed the heartbeat timestamp"), 1u) << log.text();
}

TEST_F(HeartbeatTest, OnlyReportsOnAnotherPlayerOfTheGameAreAnnounced) {
	add_monitor({ SILENT, OTHER });
	qv_test::LogCapture log;
	struct Case {
		int64_t sender;
		int64_t named;
		const char *line;
	};
	for (const Case &c : {
				 Case{ OTHER, LOCAL, "Ignoring the report of player 3 that the local player 1 has disconnected" },
				 Case{ OTHER, OTHER, "Ignoring the report of player 3 that it has disconnected itself" },
				 Case{ OTHER, 42, "Ignoring the report of player 3 that player 42 has disconnected: not a player of this game" },
		 }) {
		SCOPED_TRACE(testing::Message() << "player " << c.sender << " reports " << c.named);
		log.clear();
		net->deliver(c.sender, game_events::HeartbeatPlayerDisconnected(c.named));
		net->flush_incoming();
		frames(1);
		EXPECT_TRUE(listener->players.empty());
		EXPECT_EQ(log.count(c.line), 1u) << log.text();
	}
}

// A peer's word that a player is gone holds only when this peer has missed
// that player at two checks in a row too, or has no stream to them; a report found false is
// logged once, and a true one is passed on once.
TEST_F(HeartbeatTest, AReportOfALossIsBelievedOnlyWhenThisPeerHasLostThePlayerToo) {
	add_monitor({ SILENT, OTHER });
	qv_test::LogCapture log;
	const std::string ignored =
			"Ignoring the report of player 3 that player 2 has disconnected: this peer still hears them";
	const std::string believed = "Player 2 has disconnected (identified by another player)";
	const auto report = [&](int p_times) {
		for (int i = 0; i < p_times; ++i) {
			net->deliver(OTHER, game_events::HeartbeatPlayerDisconnected(SILENT));
		}
		net->flush_incoming();
		frames(1);
	};
	report(3);
	EXPECT_TRUE(listener->players.empty());
	EXPECT_EQ(log.count(ignored), 1u) << log.text();
	tick(); // uses up the records' first echo
	report(1);
	EXPECT_TRUE(listener->players.empty()) << "no check has missed player 2 yet";

	tick(); // player 2's echo is missed once
	report(3);
	EXPECT_TRUE(listener->players.empty()) << "one missed check is not enough";

	tick(); // and twice in a row
	report(3);
	EXPECT_EQ(listener->players, std::vector<int64_t>{ SILENT });
	EXPECT_EQ(log.count(believed), 1u) << log.text();
	EXPECT_TRUE(listener->on_main_thread);
	EXPECT_EQ(log.count(ignored), 1u);

	// Without a stream to the player, there is nothing to hear them by.
	net->traversal->disconnect_player(OTHER);
	net->deliver(SILENT, game_events::HeartbeatPlayerDisconnected(OTHER));
	net->flush_incoming();
	frames(1);
	EXPECT_EQ(listener->players, (std::vector<int64_t>{ SILENT, OTHER }));
}

// However many heartbeats a player sends, its own are echoed at most once
// per heartbeat interval (two in a row at most, for heartbeats that arrive
// unevenly), each player's apart; a sender that is not a player of the game
// gets no echo.
TEST_F(HeartbeatTest, EchoesKeepToOnePerSenderPerHeartbeatInterval) {
	constexpr auto INTERVAL = std::chrono::milliseconds(300);
	add_monitor({ SILENT, OTHER }, 0.3);
	const auto echoes_of = [](const Sent &p_sent, int64_t p_player) {
		size_t count = 0;
		for (const SentHeartbeat &heartbeat : p_sent.heartbeats) {
			count += heartbeat.player_id == p_player ? 1 : 0;
		}
		return count;
	};
	// The most echoes a flood lasting from p_start until now may bring.
	const auto most_since = [&](std::chrono::steady_clock::time_point p_start) {
		return 2u + static_cast<size_t>((std::chrono::steady_clock::now() - p_start) / INTERVAL);
	};
	const auto flood = [&](int64_t p_sender, int p_count) {
		for (int i = 0; i < p_count; ++i) {
			net->deliver(p_sender, game_events::HeartbeatEvent(p_sender, 1000 + i));
		}
	};
	auto start = std::chrono::steady_clock::now();
	flood(OTHER, 40);
	flood(SILENT, 1);
	flood(77, 5);
	net->flush_incoming();
	const Sent first = decode(net->flush_outgoing());
	EXPECT_GE(echoes_of(first, OTHER), 2u);
	EXPECT_LE(echoes_of(first, OTHER), most_since(start));
	EXPECT_EQ(echoes_of(first, SILENT), 1u);
	EXPECT_EQ(echoes_of(first, 77), 0u);
	// Two intervals later the sender is answered again.
	std::this_thread::sleep_for(2 * INTERVAL);
	start = std::chrono::steady_clock::now();
	flood(OTHER, 40);
	net->flush_incoming();
	const Sent second = decode(net->flush_outgoing());
	EXPECT_GE(echoes_of(second, OTHER), 1u);
	EXPECT_LE(echoes_of(second, OTHER), most_since(start));
}

TEST_F(HeartbeatTest, APlayerDroppedByTheGameLeavesTheMeanAndIsNeverReported) {
	add_monitor({ SILENT, OTHER });
	qv_test::LogCapture log;
	tick();
	monitor->player_disconnected(SILENT);
	const int64_t sent = HeartbeatManager::get_current_timestamp();
	// If this echo still counted, the mean would be near (100000 + 20) / 2 = 50010 ms, far outside
	// the bounds below.
	echo(SILENT, sent - 100000);
	echo(OTHER, sent - 20);
	net->flush_incoming();
	const int64_t waited = HeartbeatManager::get_current_timestamp() - sent;
	tick();
	EXPECT_GE(shown_ping(), 20) << label_text();
	EXPECT_LE(shown_ping(), 20 + waited) << "player 2's 100 s are left out; " << label_text();
	// The tick above used player 3's echo, so these five miss it: three warnings, the announcement
	// on the fourth, nothing new on the fifth. That it is announced shows that the checks ran
	// while player 2 stayed out of them.
	for (int i = 0; i < 5; ++i) {
		tick();
	}
	EXPECT_FALSE(log.contains("Player 2 has disconnected due to inactivity"));
	EXPECT_EQ(listener->players, std::vector<int64_t>{ OTHER }) << "only the player still counted";
}

} // namespace
