/*
 * Drives the sync coordinator from both ends: states and events go in on the main thread and are
 * read back from a fake ICE manager, while datagrams and connection states are raised from
 * short-lived threads and observed in nodes. The coordinator works on its own threads, so a test
 * queues its messages, flushes with a sentinel, and only then compares. Effects meant for the main
 * thread need a further frame after that. Going online takes two players in the session; without
 * them the coordinator sends nothing but voice.
 */
#include "fake_ice_manager.hpp"
#include "network_autoloads.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/sentinel_observer.hpp"
#include "support/wait_until.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "multiplayer/opus_data.hpp"

#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;

namespace {

// Sends a PlayerActioned state at (x, 2, 3) when enabled.
class SyncedNode : public NetworkSyncableNode {
public:
	bool enabled = true;
	// Makes serialise_state return null, while no_event makes it return an event object without
	// content. The coordinator has to drop both forms.
	bool empty = false;
	bool no_event = false;
	// A node of frequency 2 is sent on every second count of the coordinator's shared counter, and
	// one of frequency 0 is skipped.
	uint32_t frequency = 1;
	float x = 1;

	uint32_t get_serialisation_frequency() const override { return frequency; }
	bool is_serialisation_enabled_for_this_instance() const override { return enabled; }
	std::unique_ptr<game_events::GameEvent> serialise_state() const override {
		if (empty) {
			return nullptr;
		}
		if (no_event) {
			return std::make_unique<game_events::NoEvent>();
		}
		auto event = std::make_unique<game_events::PlayerActionedEvent>();
		event->set_position(Vector3(x, 2, 3));
		return event;
	}
};

// Takes the messages of its types on the incoming thread and applies them on
// the main thread, as the game's managers do.
class ReceivingNode : public Node, public NetworkMessageObserver, private NetworkReceivableNode {
	GDCLASS(ReceivingNode, Node)

protected:
	static void _bind_methods() {}

public:
	// Has to be set before the node is registered, as the tests do when they want other types than
	// this one.
	std::unordered_set<flatice::GAME_MESSAGE_TYPE> types{ flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED };
	// Atomic because the incoming thread writes it while the test polls it from the main thread.
	std::atomic<int> received{ 0 };
	std::atomic<bool> on_main_thread{ false };
	std::thread::id main_thread = std::this_thread::get_id();
	std::vector<int64_t> applied_from; // main thread
	std::vector<float> applied_x;

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override { return types; }
	void unsafe_process_network_event(IncomingMessage &&p_message) override {
		on_main_thread = std::this_thread::get_id() == main_thread;
		++received;
		queue_networking_event(std::move(p_message));
	}
	void process_network_events(double) override {
		// One frame drains everything queued so far, so a test needs a single frame however many
		// messages arrived.
		while (pop_network_event()) {
			const IncomingMessage &message = get_next_network_event();
			const auto *actioned = message.get_message()->message_as_PLAYER_ACTIONED();
			applied_from.push_back(message.get_player_id());
			// The -1 marks a message of another type, so a wrong delivery shows up in the
			// comparison instead of being lost.
			applied_x.push_back(actioned != nullptr ? actioned->position().x() : -1.0f);
		}
	}
	void _process(double p_delta) override { process_network_events(p_delta); }
};

// Records each announced player and the thread it was announced on. The handler is bound as a
// method so that a Callable can reach it by name.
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
	std::thread::id main_thread = std::this_thread::get_id();

	void on_player_disconnected(int64_t p_player_id) {
		// Once false it stays false, so a single call from another thread is enough to fail the
		// check.
		on_main_thread = on_main_thread && std::this_thread::get_id() == main_thread;
		players.push_back(p_player_id);
	}
};

std::string actioned_datagram(Vector3 p_position) {
	flatbuffers::FlatBufferBuilder builder(1024);
	game_events::PlayerActionedEvent event;
	event.set_position(p_position);
	const auto [bytes, size] = event.serialise(builder);
	return std::string(reinterpret_cast<const char *>(bytes), size);
}

// Builds a message whose type field is free to disagree with its content: the payload is a score
// struct whatever number is passed. That makes it possible to send type numbers for which there is
// no event class at hand.
std::string datagram_of_type(uint8_t p_type) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const flatice::GameScoreUpdated score(1);
	const auto member = builder.CreateStruct(score);
	flatice::GameMessageBuilder message(builder);
	message.add_message_type(static_cast<flatice::GAME_MESSAGE_TYPE>(p_type));
	message.add_message(member.Union());
	builder.Finish(message.Finish());
	return std::string(reinterpret_cast<const char *>(builder.GetBufferPointer()), builder.GetSize());
}

std::string datagram_of(game_events::GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [bytes, size] = p_event.serialise(builder);
	return std::string(reinterpret_cast<const char *>(bytes), size);
}

// A short voice packet, sent only as a sentinel.
std::unique_ptr<game_events::VoiceMessageEvent> sentinel_voice() {
	OpusData packet;
	packet.set_size(3);
	std::memset(packet.get_data(), 0x5e, 3);
	return std::make_unique<game_events::VoiceMessageEvent>(std::move(packet));
}

// This is a view and not a copy, so the string must outlive the use of the span. A temporary is
// fine within one full expression, as in the flood test's on_message call.
std::span<const uint8_t> bytes_of(const std::string &p_text) {
	return { reinterpret_cast<const uint8_t *>(p_text.data()), p_text.size() };
}

using qv_test::wait_until;

// Owns the set-up shared by the tests below: the singletons with a fake transport, a registered
// sentinel observer, and the running totals that the two flush methods compare against. The
// session starts empty, so a test that expects anything but voice to be sent calls go_online
// first.
class CoordinatorTest : public qv_test::EngineTest {
protected:
	GlobalSignalCarrier *carrier = nullptr;
	GameSessionData *session = nullptr;
	NetworkTraversalManager *traversal = nullptr;
	qv_test::FakeICEManager *ice = nullptr;
	GameSyncCoordinator *coordinator = nullptr;
	qv_test::SentinelObserver sentinel;
	size_t outgoing_sentinels = 0;
	size_t incoming_sentinels = 0;
	size_t broadcasts_seen = 0;

	static void SetUpTestSuite() {
		ClassDB::register_class<ReceivingNode>();
		ClassDB::register_class<DisconnectListener>();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		const qv_test::NetworkAutoloads autoloads = qv_test::add_network_singletons(root(),
				[this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
						const ICEMessageCallback &p_message) {
					auto manager = std::make_unique<qv_test::FakeICEManager>(p_gathering, p_state, p_message);
					// The manager belongs to whoever receives the returned pointer. Tests may use
					// ice only while that owner is alive.
					ice = manager.get();
					return manager;
				});
		carrier = autoloads.carrier;
		session = autoloads.session;
		traversal = autoloads.traversal;
		coordinator = autoloads.coordinator;
		coordinator->register_observer(sentinel);
	}

	void go_online() {
		GamePlayer local(1, "local", 1, true, 0, 0);
		GamePlayer remote(2, "remote", 1, false, 0, 1);
		// The second player is what makes the session count as online; with one it would still be
		// offline.
		session->add_player(local);
		session->add_player(remote);
		ice->add_stream(2, 3);
	}

	// The ICE manager reports as its agents' threads do.
	void deliver(int64_t p_player_id, int64_t p_stream_id, const std::string &p_datagram) {
		std::thread agent([&] { ice->on_message(p_player_id, p_stream_id, bytes_of(p_datagram)); });
		// Joining here keeps p_datagram alive for the thread's whole run and keeps successive
		// deliveries in the order of the calls.
		agent.join();
	}

	// The queues are first in, first out, with one consumer each: once a
	// sentinel queued after them has been handled, so has everything before.

	// What was broadcast since the last call, the sentinels left out.
	std::vector<std::string> flush_outgoing() {
		const std::string marker = datagram_of(*sentinel_voice());
		coordinator->send_voice_message(sentinel_voice());
		// The sentinel total covers the whole test, so the second flush waits for two markers and
		// cannot be satisfied by the first one's.
		EXPECT_TRUE(ice->wait_broadcasts_of(marker, ++outgoing_sentinels)) << "the outgoing sentinel went out";
		const auto all = ice->broadcasts();
		std::vector<std::string> sent;
		for (size_t i = broadcasts_seen; i < all.size(); ++i) {
			// Any voice message with exactly the sentinel's bytes would be left out too, so a test
			// that sends voice needs a different packet.
			if (all[i] != marker) {
				sent.push_back(all[i]);
			}
		}
		broadcasts_seen = all.size();
		return sent;
	}

	void flush_incoming() {
		// Gold is the sentinel type on the way in, unlike the voice packet on the way out. An
		// observer that claimed this type before the fixture's own would keep the sentinels from
		// arriving.
		game_events::GoldCollected gold(-1);
		deliver(99, 99, datagram_of(gold));
		EXPECT_TRUE(sentinel.wait(++incoming_sentinels)) << "the incoming sentinel arrived";
	}

	// One tick of the sync timer; the x of every PlayerActioned state it sent.
	std::string tick() {
		coordinator->queue_outgoing_game_events_from_syncable_nodes();
		std::string sent;
		for (const std::string &datagram : flush_outgoing()) {
			const auto *message = flatbuffers::GetRoot<flatice::GameMessage>(datagram.data());
			const auto *actioned = message->message_as_PLAYER_ACTIONED();
			// States sent with x 1 and then x 2 read as "12", an idle tick as an empty string. A
			// datagram of another type adds a question mark and so fails the comparison.
			sent += actioned != nullptr ? std::to_string(static_cast<int>(actioned->position().x())) : "?";
		}
		return sent;
	}
};

TEST_F(CoordinatorTest, StartsItsTimerAndThreads) {
	qv_test::LogCapture log;
	auto *timer = coordinator->get_node<Timer>(GameSyncCoordinator::SYNC_TIMER_NAME);
	ASSERT_NE(timer, nullptr);
	EXPECT_FALSE(timer->is_stopped());
	// A wait of 0.05 seconds gives 20 ticks per second.
	EXPECT_DOUBLE_EQ(timer->get_wait_time(), 0.05);
	EXPECT_FALSE(coordinator->is_processing());
	EXPECT_FALSE(coordinator->is_physics_processing());

	EXPECT_EQ(ice->functions_set(), (std::array<bool, 3>{ true, true, true }));
	// The removed node no longer has a parent to free it, so the test keeps using the pointer and
	// deletes it further down.
	root()->remove_child(coordinator);
	EXPECT_TRUE(wait_until([&] {
		return log.contains("Broadcast outgoing messages thread stopped") && log.contains("Process incoming messages thread stopped");
	})) << "leaving the tree wakes both idle threads";
	EXPECT_EQ(ice->functions_set(), (std::array<bool, 3>{ false, false, false })) << "leaving the tree takes its handlers back";
	deliver(7, 3, actioned_datagram(Vector3(1, 0, 0))); // no longer queued, so not cleared below
	// The sending thread has already stopped, so these two stay in the queue and account for the
	// "Cleared 2 outgoing messages" line.
	coordinator->send_voice_message(std::make_unique<game_events::VoiceMessageEvent>(OpusData()));
	coordinator->send_voice_message(std::make_unique<game_events::VoiceMessageEvent>(OpusData()));
	memdelete(coordinator);
	const auto lines = log.lines();
	const std::vector<std::string> expected = { "Waiting for broadcast outgoing messages thread to stop",
		"Broadcast outgoing messages thread successfully joined", "Waiting for process incoming messages thread to stop",
		"Process incoming messages thread successfully joined", "Cleared 2 outgoing messages", "Cleared 0 incoming messages" };
	// Looks for the expected lines as an ordered subsequence: other log lines may stand between
	// them, but at reaches 6 only if all six appear in this order.
	size_t at = 0;
	for (const auto &line : lines) {
		if (at < expected.size() && line.find(expected[at]) != std::string::npos) {
			++at;
		}
	}
	EXPECT_EQ(at, expected.size()) << log.text();
}

// As in the engine, freeing a node in the tree takes it out of the tree
// first, so _exit_tree always runs before the destructor of a coordinator
// that entered the tree.
TEST_F(CoordinatorTest, FreedInTheTreeItTakesBackOnlyItsOwnHandlers) {
	// The lobby replaces the gathering and state functions.
	std::atomic<int> lobby_calls{ 0 };
	traversal->set_on_candidate_gathering_complete([&](int64_t, int64_t, bool) { ++lobby_calls; });
	traversal->set_on_candidate_state_changed([&](int64_t, int64_t, ICEConnectionState) { ++lobby_calls; });
	qv_test::LogCapture log;
	memdelete(coordinator);
	EXPECT_TRUE(log.contains("Process incoming messages thread stopped"));
	EXPECT_TRUE(log.contains("Process incoming messages thread successfully joined"));
	// The first two entries are the lobby's gathering and state functions, still in place; the
	// third is the message function, which was the coordinator's own and is gone.
	EXPECT_EQ(ice->functions_set(), (std::array<bool, 3>{ true, true, false }));
	ice->on_candidate_gathering_complete(5, 6, true);
	ice->on_candidate_state_changed(5, 6, ICEConnectionState::FAILED);
	// One gathering report and one state report make two calls, which shows that the functions
	// left behind are the lobby's.
	EXPECT_EQ(lobby_calls.load(), 2);
}

TEST_F(CoordinatorTest, ItsDestructorTakesBackHandlersReclaimedOutOfTheTree) {
	root()->remove_child(coordinator);
	// Leaving the tree already took the handlers back once. Setting them again out of the tree
	// means no further exit will follow, so it falls to the destructor to remove them.
	coordinator->reclaim_ice_callbacks();
	EXPECT_EQ(ice->functions_set(), (std::array<bool, 3>{ true, true, true }));
	memdelete(coordinator);
	EXPECT_EQ(ice->functions_set(), (std::array<bool, 3>{ false, false, false }));
}

TEST_F(CoordinatorTest, OfflineOnlyVoiceIsSent) {
	SyncedNode node;
	coordinator->register_sync(&node);
	// Ten frames at 60 per second last about 0.17 seconds, long enough for the sync timer to fire
	// while the session is offline.
	frames(10);
	coordinator->send_nat_message(std::make_unique<game_events::GoldCollected>(5));
	OpusData packet;
	packet.set_size(100);
	coordinator->send_voice_message(std::make_unique<game_events::VoiceMessageEvent>(std::move(packet)));
	const auto sent = flush_outgoing();
	ASSERT_EQ(sent.size(), 1u) << "nothing but voice in a game with one player";
	// The 100 bytes of the packet plus 40 for the message around it. The size also tells this
	// packet from the three-byte sentinel, which flush_outgoing leaves out.
	EXPECT_EQ(sent[0].size(), 140u);
	// The node lives on the stack and the coordinator holds a pointer to it, so it must be taken
	// out before the test returns.
	coordinator->unregister_sync(&node);
}

TEST_F(CoordinatorTest, EveryTickSendsTheStateOfEachEnabledNode) {
	go_online();
	SyncedNode a, b, c, disabled, empty, nothing;
	disabled.enabled = false;
	empty.empty = true;
	nothing.no_event = true;
	for (SyncedNode *node : { &a, &b, &c, &disabled, &empty, &nothing }) {
		coordinator->register_sync(node);
	}
	coordinator->register_sync(&a); // stays once
	// Two ticks of the sync timer.
	coordinator->queue_outgoing_game_events_from_syncable_nodes();
	// Called directly instead of waiting for the timer. No frames run in this test, so the timer
	// adds no ticks and the number sent is exact.
	coordinator->queue_outgoing_game_events_from_syncable_nodes();
	const auto sent = flush_outgoing();
	// Had the second registration of a counted, there would be four sends per tick and 8 in all.
	EXPECT_EQ(sent.size(), 6u) << "three nodes, two ticks; no null or empty event is queued";
	for (const auto &datagram : sent) {
		EXPECT_EQ(datagram, actioned_datagram(Vector3(1, 2, 3)));
	}
	for (SyncedNode *node : { &a, &b, &c, &disabled, &empty, &nothing }) {
		coordinator->unregister_sync(node);
	}
}

TEST_F(CoordinatorTest, CountsWhatItHandsToTheTransportByType) {
	go_online();
	// The totals are compared as a difference from here, so the check does not depend on what was
	// sent earlier.
	const MessageTraffic::Counts before = coordinator->get_sent_traffic();
	coordinator->send_nat_message(std::make_unique<game_events::GoldCollected>(5));
	coordinator->send_nat_message(std::make_unique<game_events::GoldCollected>(6));
	coordinator->send_nat_message(std::make_unique<game_events::HeartbeatEvent>(1, 2));
	coordinator->send_nat_message(std::make_unique<game_events::NoEvent>()); // never queued, so not counted
	const auto sent = flush_outgoing(); // and one voice sentinel
	ASSERT_EQ(sent.size(), 3u);
	game_events::GoldCollected gold(5);
	game_events::HeartbeatEvent heartbeat(1, 2);
	// Starts with every type at zero, so a message counted under a type not listed below fails the
	// comparison as well.
	MessageTraffic::Counts expected{};
	// Each entry holds a number of messages and their bytes. The two gold events have different
	// ids but serialise to the same size, hence the doubling.
	expected[flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED] = { 2, 2 * datagram_of(gold).size() };
	expected[flatice::GAME_MESSAGE_TYPE_HEARTBEAT] = { 1, datagram_of(heartbeat).size() };
	expected[flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE] = { 1, datagram_of(*sentinel_voice()).size() };
	EXPECT_EQ(traffic_since(before, coordinator->get_sent_traffic()), expected);
}

TEST_F(CoordinatorTest, TheSyncTimerDrivesTheTicks) {
	go_online();
	SyncedNode node;
	coordinator->register_sync(&node);
	frames(31); // a little over half a second at 60 frames per second
	const auto sent = flush_outgoing();
	// 31 frames at 60 per second are about 0.517 seconds, which holds 10 whole ticks of 0.05; the
	// eleventh allows for where the timer stands at the start.
	EXPECT_GE(sent.size(), 10u);
	EXPECT_LE(sent.size(), 11u);
	coordinator->unregister_sync(&node);
}

// The counter is shared by all nodes and kept across ticks and tests, so its
// phase is found first.
TEST_F(CoordinatorTest, NodesOfEveryFrequencyShareOneTickCounter) {
	go_online();
	SyncedNode every, second;
	second.x = 2;
	second.frequency = 2;
	every.enabled = false;
	coordinator->register_sync(&every);
	coordinator->register_sync(&second);
	// If the first tick is empty, the second must send. Either way the counter then stands right
	// after a send, which is the phase the following checks start from.
	if (tick().empty()) {
		ASSERT_EQ(tick(), "2");
	}
	// The disabled node is registered but takes no count. If it did, every tick would advance the
	// counter by two, and the second node would send always or never instead of alternating.
	EXPECT_EQ(tick(), "");
	EXPECT_EQ(tick(), "2");
	// One visit of the other node takes the count the second node skips...
	every.enabled = true;
	second.enabled = false;
	EXPECT_EQ(tick(), "1");
	every.enabled = false;
	second.enabled = true;
	// ...so it sends again at once.
	EXPECT_EQ(tick(), "2");
	EXPECT_EQ(tick(), "");
	coordinator->unregister_sync(&every);
	coordinator->unregister_sync(&second);
}

TEST_F(CoordinatorTest, ANodeOfFrequencyZeroIsSkippedAndLoggedOnce) {
	go_online();
	SyncedNode zero, second;
	// Had this node been sent, a "0" would appear in the string that tick returns.
	zero.x = 0;
	zero.frequency = 0;
	second.x = 2;
	second.frequency = 2;
	qv_test::LogCapture log;
	coordinator->register_sync(&zero);
	coordinator->register_sync(&second);
	if (tick().empty()) {
		ASSERT_EQ(tick(), "2");
	}
	// The skipped node does not move the counter either.
	EXPECT_EQ(tick(), "");
	EXPECT_EQ(tick(), "2");
	// The node was passed over in three or four ticks by now, so a message per tick would be
	// counted more than once.
	EXPECT_EQ(log.count("serialisation frequency is 0"), 1u) << log.text();
	coordinator->unregister_sync(&zero);
	coordinator->unregister_sync(&second);
}

TEST_F(CoordinatorTest, DatagramsReachTheObserverOfTheirTypeAndTheMainThread) {
	auto *receiver = memnew(ReceivingNode);
	root()->add_child(receiver);
	coordinator->register_observer(receiver);

	deliver(7, 3, actioned_datagram(Vector3(2.5f, 0, 0)));
	deliver(7, 3, datagram_of_type(42));
	deliver(7, 3, datagram_of_type(9)); // no observer for the score
	deliver(7, 3, std::string("\x01\x02\x03 not a message"));
	deliver(8, 4, actioned_datagram(Vector3(4, 0, 0)));
	flush_incoming();
	// Of the five datagrams only the first and the last count: the others carry a type without an
	// observer here or do not parse as a message.
	EXPECT_EQ(receiver->received.load(), 2);
	EXPECT_FALSE(receiver->on_main_thread.load()) << "observers run on the incoming thread";

	// Queued messages are applied in _process, so nothing is in applied_from until a frame has
	// run.
	frames(1);
	EXPECT_EQ(receiver->applied_from, (std::vector<int64_t>{ 7, 8 }));
	EXPECT_EQ(receiver->applied_x, (std::vector<float>{ 2.5f, 4.0f }));
	coordinator->unregister_observer(receiver);
}

TEST_F(CoordinatorTest, TheFirstObserverOfATypeKeepsIt) {
	auto *first = memnew(ReceivingNode);
	auto *second = memnew(ReceivingNode);
	// Asks for a type the first node will already hold, plus one that is free, so it should end up
	// with the score alone.
	second->types = { flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED, flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED };
	root()->add_child(first);
	root()->add_child(second);
	coordinator->register_observer(first);
	// Registers through a reference where the line before passes a pointer, so both forms are
	// exercised.
	coordinator->register_observer(*second);
	deliver(7, 3, actioned_datagram(Vector3(1, 0, 0)));
	deliver(7, 3, datagram_of_type(flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED));
	flush_incoming();
	EXPECT_EQ(first->received.load(), 1);
	EXPECT_EQ(second->received.load(), 1);

	// Unregistering the second removes only the type it holds.
	coordinator->unregister_observer(*second);
	deliver(7, 3, actioned_datagram(Vector3(1, 0, 0)));
	deliver(7, 3, datagram_of_type(flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED));
	flush_incoming();
	EXPECT_EQ(first->received.load(), 2);
	// The score no longer has an observer and goes nowhere, so the count stays at 1, while the
	// first node still receives its type.
	EXPECT_EQ(second->received.load(), 1);
}

TEST_F(CoordinatorTest, AnUnregisteredObserverIsNotCalledAgain) {
	auto *receiver = memnew(ReceivingNode);
	root()->add_child(receiver);
	coordinator->register_observer(receiver);
	std::atomic<bool> stop{ false };
	const std::string datagram = actioned_datagram(Vector3(1, 0, 0));
	std::thread agent([&] {
		for (int i = 0; i < 20000 && !stop.load(); ++i) {
			ice->on_message(7, 3, bytes_of(datagram));
		}
	});
	// Waits until messages are really flowing, so that the observer is unregistered in the middle
	// of a stream of calls.
	ASSERT_TRUE(wait_until([&] { return receiver->received.load() > 10; }));
	coordinator->unregister_observer(receiver);
	// Read as soon as unregistering returns. A call still running at that moment would raise the
	// count afterwards, so the final comparison requires that unregistering waits for such a call
	// to end.
	const int at_unregister = receiver->received.load();
	stop = true;
	agent.join();
	flush_incoming(); // everything the agent queued has been handled
	EXPECT_EQ(receiver->received.load(), at_unregister);
	// Freed only after the agent has ended and the queue is flushed, with the observer already
	// unregistered.
	memdelete(receiver);
}

TEST_F(CoordinatorTest, AFailedConnectionDropsAndAnnouncesThePlayerOnce) {
	go_online();
	auto *listener = memnew(DisconnectListener);
	root()->add_child(listener);
	ASSERT_TRUE(GDUtil::connect(carrier, "signal_player_disconnected",
			Callable(listener, FunctionNameResolver::resolve<DisconnectListener, &DisconnectListener::on_player_disconnected>()),
			0));
	qv_test::LogCapture log;
	// The same stream fails twice. The first report removes it and logs true, the second finds
	// nothing to remove and logs false, and only the first may lead to an announcement.
	for (int i = 0; i < 2; ++i) {
		std::thread agent([&] { ice->on_candidate_state_changed(2, 3, ICEConnectionState::FAILED); });
		agent.join();
	}
	EXPECT_TRUE(listener->players.empty()) << "announced on the main thread";
	frames(1);
	EXPECT_EQ(listener->players, std::vector<int64_t>{ 2 });
	EXPECT_TRUE(listener->on_main_thread);
	EXPECT_EQ(log.count("Player 2 disconnected due to ICE connection failure. Removed from streams: true. Ice uid: 3"), 1u);
	EXPECT_EQ(log.count("Player 2 disconnected due to ICE connection failure. Removed from streams: false. Ice uid: 3"), 1u);

	ice->on_candidate_state_changed(5, 6, ICEConnectionState::CONNECTING);
	ice->on_candidate_state_changed(5, 6, ICEConnectionState::CONNECTED);
	EXPECT_TRUE(log.contains("Ignoring CONNECTING for player 5 with Ice uid 6 as they should already be connected"));
	EXPECT_TRUE(log.contains("Ignoring CONNECTED for player 5 with Ice uid 6 as they should already be connected"));
	ice->on_candidate_gathering_complete(5, 6, true);
	ice->on_candidate_gathering_complete(5, 6, false);
	EXPECT_TRUE(log.contains("ICE candidate gathering complete successfully"));
	EXPECT_TRUE(log.contains("ICE candidate gathering failed"));
	frames(1);
	// The reports for player 5 were only logged, so after another frame the list still holds the
	// one announcement for player 2.
	EXPECT_EQ(listener->players.size(), 1u);
}

// A player with an old and a new stream: the old one failing late drops only
// itself, and the player is announced once its last stream has failed.
TEST_F(CoordinatorTest, ALateFailureOfAnOldStreamLeavesTheNewOne) {
	go_online();
	// Adds stream 4 for player 2 beside stream 3 from go_online. The lambda only serves to fill in
	// the options within the call.
	traversal->create_stream([] {
		ICEOptions options;
		options.player_id = 2;
		options.stream_id = 4;
		return options;
	}());
	auto *listener = memnew(DisconnectListener);
	root()->add_child(listener);
	ASSERT_TRUE(GDUtil::connect(carrier, "signal_player_disconnected",
			Callable(listener, FunctionNameResolver::resolve<DisconnectListener, &DisconnectListener::on_player_disconnected>()),
			0));
	qv_test::LogCapture log;
	std::thread old_agent([&] { ice->on_candidate_state_changed(2, 3, ICEConnectionState::FAILED); });
	old_agent.join();
	frames(1);
	EXPECT_TRUE(listener->players.empty());
	// The fake and the traversal manager must both name stream 4 now, so the failure of stream 3
	// has not erased the player's entry in either.
	EXPECT_EQ(ice->get_stream_id(2), 4);
	EXPECT_EQ(traversal->get_ice_request_id(2), 4);
	EXPECT_EQ(log.count("Player 2 disconnected due to ICE connection failure. Removed from streams: true. Ice uid: 3"), 1u);

	std::thread new_agent([&] { ice->on_candidate_state_changed(2, 4, ICEConnectionState::FAILED); });
	new_agent.join();
	frames(1);
	EXPECT_EQ(listener->players, std::vector<int64_t>{ 2 });
	EXPECT_EQ(ice->get_stream_id(2), std::nullopt);
}

// Holds the incoming thread in its first score update until opened, and
// keeps the x of every PlayerActioned state it is handed, on that thread.
class GateObserver : public NetworkMessageObserver {
	std::mutex mutex_;
	std::condition_variable changed_;
	bool entered_ = false;
	// Stays true once set, so score updates after the opening pass without waiting.
	bool open_ = false;
	std::vector<float> x_;

public:
	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override {
		return { flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED, flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED };
	}
	void unsafe_process_network_event(IncomingMessage &&p_message) override {
		std::unique_lock<std::mutex> lock(mutex_);
		if (const auto *actioned = p_message.get_message()->message_as_PLAYER_ACTIONED(); actioned != nullptr) {
			x_.push_back(actioned->position().x());
			// States are recorded without waiting, so the score message alone holds the thread.
			return;
		}
		entered_ = true;
		changed_.notify_all();
		// Waiting releases the mutex, which lets wait_entered and open take it from the test's
		// thread. The 10 second limit frees the incoming thread even if the gate is never opened.
		changed_.wait_for(lock, 10s, [&] { return open_; });
	}
	bool wait_entered() {
		std::unique_lock<std::mutex> lock(mutex_);
		return changed_.wait_for(lock, 10s, [&] { return entered_; });
	}
	void open() {
		std::lock_guard<std::mutex> lock(mutex_);
		open_ = true;
		changed_.notify_all();
	}
	size_t count() {
		std::lock_guard<std::mutex> lock(mutex_);
		return x_.size();
	}
	std::vector<float> x() {
		std::lock_guard<std::mutex> lock(mutex_);
		return x_;
	}
};

TEST_F(CoordinatorTest, AFloodWhileTheIncomingThreadIsBusyDropsTheOldestDatagrams) {
	qv_test::LogCapture log;
	GateObserver gate;
	coordinator->register_observer(gate);
	deliver(7, 3, datagram_of_type(flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED));
	// The score message must have left the queue before the flood begins; still waiting there, it
	// would be the oldest entry and be dropped itself.
	ASSERT_TRUE(gate.wait_entered());

	constexpr size_t CAPACITY = GameSyncCoordinator::INCOMING_QUEUE_CAPACITY;
	constexpr size_t EXTRA = 300;
	std::thread agent([&] {
		for (size_t i = 0; i < CAPACITY + EXTRA; ++i) {
			ice->on_message(7, 3, bytes_of(actioned_datagram(Vector3(static_cast<float>(i), 0, 0))));
		}
	});
	agent.join();
	// Nothing is taken out while the gate is shut, so a queue of CAPACITY that receives CAPACITY +
	// 300 datagrams drops exactly 300.
	EXPECT_EQ(coordinator->get_dropped_incoming_messages(), EXTRA);
	gate.open();
	// The sentinel may be sent only once there is room: pushed into a queue that is still full, it
	// would drop another state. The flush after it then catches anything delivered beyond
	// CAPACITY.
	ASSERT_TRUE(qv_test::wait_until([&] { return gate.count() >= CAPACITY; }));
	flush_incoming();

	const std::vector<float> x = gate.x();
	ASSERT_EQ(x.size(), CAPACITY) << "the newest ones, each once, in order";
	for (size_t i = 0; i < x.size(); ++i) {
		// The oldest 300, with x from 0 to 299, are gone, so the first one kept has x 300 and the
		// rest follow without a gap.
		ASSERT_EQ(x[i], static_cast<float>(EXTRA + i));
	}
	EXPECT_EQ(log.count("Dropped the 1 oldest datagrams waiting to be read: player 7"), 1u) << log.text();
	// The 300 drops must not write 300 lines: the first is logged at once with a count of 1, and
	// little may follow it.
	EXPECT_LE(log.lines().size(), 3u) << log.text();
	coordinator->unregister_observer(gate);
}

TEST_F(CoordinatorTest, TheOnlineTestIsSafeFromOtherThreads) {
	std::atomic<bool> stop{ false };
	std::thread sender([&] {
		// Bounded as well as stoppable, so the thread ends by itself even if the flag is never
		// raised.
		for (int i = 0; i < 200000 && !stop.load(); ++i) {
			coordinator->send_nat_message(std::make_unique<game_events::GoldCollected>(i));
		}
	});
	for (int round = 0; round < 200; ++round) {
		GamePlayer a(1, "a", 1, true, 0, 0);
		GamePlayer b(2, "b", 1, false, 0, 0);
		// Each round takes the session from empty to two players and back, so the sender keeps
		// hitting the moments where online turns into offline.
		session->add_player(a);
		session->add_player(b);
		session->clear();
	}
	stop = true;
	// Joined before the flush, so the sentinel is queued behind everything the thread has sent.
	sender.join();
	// What went out while the session changed went out whole.
	game_events::GoldCollected any(0);
	// The size does not depend on the id carried, so one sample serves for all the events sent
	// above.
	const size_t whole = datagram_of(any).size();
	for (const std::string &datagram : flush_outgoing()) {
		ASSERT_EQ(datagram.size(), whole);
	}
	// The session as it is now decides.
	coordinator->send_nat_message(std::make_unique<game_events::GoldCollected>(1));
	// The last round ended with a clear, so the session is empty here and the event is not sent.
	EXPECT_TRUE(flush_outgoing().empty()) << "offline";
	go_online();
	coordinator->send_nat_message(std::make_unique<game_events::GoldCollected>(2));
	game_events::GoldCollected second(2);
	EXPECT_EQ(flush_outgoing(), std::vector<std::string>{ datagram_of(second) }) << "online";
}

} // namespace
