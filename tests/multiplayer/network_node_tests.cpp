/*
 * Tests both directions of a networked node: the queue that takes received messages in and the
 * broadcast that sends events out. Small subclasses record what reaches them. A received message
 * is read in two steps, pop_network_event to advance and get_next_network_event to look at the
 * current one, which stays available until another pop succeeds.
 */
#include "message_bytes.hpp"

#include "multiplayer/network_message_gateway.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "multiplayer/network_syncable_node.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace game_events;

namespace {

class Receiver : public NetworkReceivableNode {
public:
	std::vector<int64_t> applied;
	void process_network_events(double) override {
		while (pop_network_event()) {
			applied.push_back(get_next_network_event().get_player_id());
		}
	}
};

class RecordingGateway : public NetworkMessageGateway {
public:
	std::vector<std::unique_ptr<GameEvent>> sent;
	void receive_nat_message(IncomingMessage &&) override {}
	// The gateway takes ownership, so recorded events live as long as their entry in sent.
	void send_nat_message(std::unique_ptr<GameEvent> p_event) override { sent.push_back(std::move(p_event)); }
};

class Syncable : public NetworkSyncableNode {
public:
	bool is_serialisation_enabled_for_this_instance() const override { return true; }
};

// An event that reports its destruction.
class TracedEvent : public NoEvent {
	bool *destroyed_;

public:
	explicit TracedEvent(bool *p_destroyed) :
			destroyed_(p_destroyed) {}
	~TracedEvent() override { *destroyed_ = true; }
};

IncomingMessage verified(int64_t p_player_id) {
	// The player id is also the gold id, so a message can be recognised by its payload.
	GoldCollected event(p_player_id);
	IncomingMessage message(p_player_id, 0, qv_test::serialise(event));
	EXPECT_TRUE(message.deserialise());
	return message;
}

} // namespace

TEST(NetworkReceivableNodeTest, QueuedMessagesComeOutInOrderWithoutCopies) {
	Receiver node;
	EXPECT_FALSE(node.pop_network_event());
	EXPECT_EQ(node.get_next_network_event().get_player_id(), 0);
	EXPECT_EQ(node.get_next_network_event().get_message(), nullptr);

	std::vector<const flatice::GameMessage *> sent;
	for (int64_t id : { 4, 5, 6 }) {
		IncomingMessage message = verified(id);
		// Taken before the move, so that the pointer can be compared with what comes out of the
		// queue.
		sent.push_back(message.get_message());
		node.queue_networking_event(std::move(message));
	}
	for (size_t i = 0; i < sent.size(); ++i) {
		ASSERT_TRUE(node.pop_network_event());
		// The very buffer that was queued: moved, never copied.
		EXPECT_EQ(node.get_next_network_event().get_message(), sent[i]);
	}
	EXPECT_FALSE(node.pop_network_event());
	// A failed pop leaves the last message in place.
	EXPECT_EQ(node.get_next_network_event().get_player_id(), 6);
	const flatice::GoldCollected *last = node.get_next_network_event().get_message()->message_as_GOLD_COLLECTED();
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(last->gold_id(), 6);

	// What is still queued at destruction is freed with the node.
	node.queue_networking_event(verified(7));
}

TEST(NetworkReceivableNodeTest, OneProducerThreadAndTheMainThread) {
	Receiver node;
	constexpr int64_t COUNT = 2000;
	std::thread producer([&] {
		for (int64_t id = 1; id <= COUNT; ++id) {
			node.queue_networking_event(verified(id));
		}
	});
	// Bounded: the producer ends after COUNT messages.
	while (node.applied.size() < static_cast<size_t>(COUNT)) {
		// applied is touched only by this thread; the node's queue is what the two threads share.
		node.process_network_events(0.016);
		std::this_thread::yield();
	}
	producer.join();
	// Ids rise from 1 to COUNT, so id - 1 is the index, and a lost, doubled or swapped message
	// breaks the comparison.
	for (int64_t id = 1; id <= COUNT; ++id) {
		ASSERT_EQ(node.applied[static_cast<size_t>(id - 1)], id);
	}
}

TEST(NetworkSyncableNodeTest, BroadcastNeedsAGateway) {
	Syncable node;
	EXPECT_EQ(node.get_serialisation_frequency(), 1u);
	EXPECT_EQ(node.serialise_state(), nullptr);

	bool destroyed = false;
	// Without a gateway the event has no taker and is destroyed before the call returns.
	node.broadcast_event(std::make_unique<TracedEvent>(&destroyed));
	EXPECT_TRUE(destroyed);

	RecordingGateway gateway;
	node.set_network_message_gateway(&gateway);
	bool kept_destroyed = false;
	node.broadcast_event(std::make_unique<TracedEvent>(&kept_destroyed));
	ASSERT_EQ(gateway.sent.size(), 1u);
	EXPECT_FALSE(kept_destroyed);
}
