/*
 * Checks the per-type counters of MessageTraffic, which add up messages and bytes in one slot for
 * each message type. Bytes of real events go through count, which finds the type in the message
 * itself; other tests pass a type and a size directly. Results are read as snapshots, which
 * traffic_since subtracts and describe_traffic turns into text. The last test counts from several
 * threads while another takes snapshots.
 */
#include "multiplayer/game_events.hpp"
#include "multiplayer/message_traffic.hpp"
#include "multiplayer/opus_data.hpp"

#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace game_events;

namespace {

// Pairs a type with a factory, so that each call of make gives a fresh event to serialise.
struct TypeCase {
	flatice::GAME_MESSAGE_TYPE type;
	std::function<std::unique_ptr<GameEvent>()> make;
};

const std::vector<TypeCase> &type_cases() {
	static const std::vector<TypeCase> cases = {
		{ flatice::GAME_MESSAGE_TYPE_HEARTBEAT, [] { return std::make_unique<HeartbeatEvent>(4, 1700000000123); } },
		{ flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE,
				[] {
					OpusData packet;
					// Gives the voice message a payload of 37 bytes instead of an empty one.
					packet.set_size(37);
					return std::make_unique<VoiceMessageEvent>(std::move(packet));
				} },
		{ flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED, [] { return std::make_unique<PlayerActionedEvent>(); } },
		{ flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS,
				[] {
					std::vector<EnemyLocation> locations;
					locations.emplace_back(1);
					locations.emplace_back(2);
					return std::make_unique<EnemyLocationsEvent>(std::move(locations));
				} },
		{ flatice::GAME_MESSAGE_TYPE_ENEMY_DIED, [] { return std::make_unique<EnemyDied>(9); } },
		{ flatice::GAME_MESSAGE_TYPE_FALLING_SPEAR_SPAWNED, [] { return std::make_unique<FallingSpearSpawned>(1, 2, 3); } },
		{ flatice::GAME_MESSAGE_TYPE_GOLD_SPAWNED, [] { return std::make_unique<GoldSpawned>(5, godot::Vector3(1, 0, 2)); } },
		{ flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED, [] { return std::make_unique<GoldCollected>(5); } },
		{ flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED, [] { return std::make_unique<GameScoreUpdated>(120); } },
		{ flatice::GAME_MESSAGE_TYPE_HEARTBEAT_PLAYER_DISCONNECTED,
				[] { return std::make_unique<HeartbeatPlayerDisconnected>(2); } },
	};
	return cases;
}

// Counts one built message of the event; its size in bytes.
size_t count_built(MessageTraffic &p_traffic, GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	// The builder lives until the function returns, so the bytes it holds are still there when
	// count looks for their type.
	const auto [bytes, size] = p_event.serialise(builder);
	p_traffic.count({ bytes, size });
	return size;
}

} // namespace

TEST(MessageTrafficTest, EachBuiltMessageCountsUnderItsOwnType) {
	// Ten cases plus the slot for NONE must make up TYPE_COUNT. A new message type stops the test
	// here until it gets a case.
	ASSERT_EQ(type_cases().size(), MessageTraffic::TYPE_COUNT - 1) << "every type but NONE has a case";
	for (const TypeCase &c : type_cases()) {
		SCOPED_TRACE(flatice::EnumNameGAME_MESSAGE_TYPE(c.type));
		// A fresh counter for each type means that anything in another slot comes from a wrongly
		// read tag.
		MessageTraffic traffic;
		const size_t first = count_built(traffic, *c.make());
		const size_t second = count_built(traffic, *c.make());
		const MessageTraffic::Counts counts = traffic.snapshot();
		for (size_t i = 0; i < MessageTraffic::TYPE_COUNT; ++i) {
			// Both messages belong in the slot of their type, with their sizes added; the other
			// slots, NONE included, stay at zero.
			const TrafficCount expected = i == static_cast<size_t>(c.type) ? TrafficCount{ 2, first + second } : TrafficCount{};
			EXPECT_EQ(counts[i], expected) << "slot " << i;
		}
	}
}

TEST(MessageTrafficTest, ATypeOutOfRangeOrTooFewBytesCountAsNone) {
	MessageTraffic traffic;
	// Type 42 has no slot, and three bytes cannot even hold the 4-byte root offset. Both still
	// count, under NONE: 2 messages and 10 + 3 = 13 bytes.
	traffic.count(static_cast<flatice::GAME_MESSAGE_TYPE>(42), 10);
	const uint8_t stub[3] = { 1, 2, 3 };
	traffic.count(std::span<const uint8_t>(stub, 3));
	const MessageTraffic::Counts counts = traffic.snapshot();
	EXPECT_EQ(counts[flatice::GAME_MESSAGE_TYPE_NONE], (TrafficCount{ 2, 13 }));
	EXPECT_EQ(describe_traffic(counts), "NONE 2 messages 13 bytes");
}

TEST(MessageTrafficTest, DescribesWhatWasCountedBetweenTwoSnapshots) {
	MessageTraffic traffic;
	traffic.count(flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE, 100);
	traffic.count(flatice::GAME_MESSAGE_TYPE_HEARTBEAT, 40);
	const MessageTraffic::Counts before = traffic.snapshot();
	EXPECT_EQ(describe_traffic(traffic_since(before, before)), "no messages");
	// Since the first snapshot there is one gold message of 24 bytes and two heartbeats of 40 + 41
	// = 81. Voice has not changed and is left out, and the heartbeats come first although gold was
	// counted first.
	traffic.count(flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED, 24);
	traffic.count(flatice::GAME_MESSAGE_TYPE_HEARTBEAT, 40);
	traffic.count(flatice::GAME_MESSAGE_TYPE_HEARTBEAT, 41);
	EXPECT_EQ(describe_traffic(traffic_since(before, traffic.snapshot())),
			"HEARTBEAT 2 messages 81 bytes, GOLD_COLLECTED 1 messages 24 bytes");
}

TEST(MessageTrafficThreadedTest, CountsFromManyThreadsWhileReadAddUp) {
	constexpr int THREADS = 4;
	constexpr uint64_t PER_THREAD = 20000;
	MessageTraffic traffic;
	std::atomic<bool> done{ false };
	// Snapshots taken meanwhile never go backwards.
	std::thread reader([&] {
		uint64_t last = 0;
		while (!done.load()) {
			const uint64_t now = traffic.snapshot()[flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED].messages;
			EXPECT_GE(now, last);
			last = now;
		}
	});
	std::vector<std::thread> writers;
	for (int t = 0; t < THREADS; ++t) {
		// The thread number is captured by value because the loop changes t while the threads
		// start.
		writers.emplace_back([&, t] {
			// Even and odd threads use different types, so two threads compete for each slot.
			const auto type = t % 2 == 0 ? flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED : flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE;
			for (uint64_t i = 0; i < PER_THREAD; ++i) {
				traffic.count(type, 3);
			}
		});
	}
	for (std::thread &writer : writers) {
		writer.join();
	}
	// The flag is set only after the writers have finished, so the reader runs alongside them;
	// without it the reader would loop forever and its join would never return.
	done.store(true);
	reader.join();
	const MessageTraffic::Counts counts = traffic.snapshot();
	// Two threads of 20000 messages give 40000, at 3 bytes each 120000 bytes. The totals are exact
	// because all writers have been joined.
	EXPECT_EQ(counts[flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED], (TrafficCount{ 2 * PER_THREAD, 6 * PER_THREAD }));
	EXPECT_EQ(counts[flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE], (TrafficCount{ 2 * PER_THREAD, 6 * PER_THREAD }));
}
