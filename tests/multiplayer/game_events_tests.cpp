/*
 * Pins the bytes that game events serialise to, and checks that a receiver reads the same values
 * back. Events with a fixed-size body run through one table that pairs a factory with hand-built
 * bytes, while the voice layout is written out field by field. The remaining tests mostly pass the
 * bytes through IncomingMessage and read them with the generated accessors or GameMessageReader.
 * Several first fill the builder with 0xFF, so that a padding byte left unwritten shows up as a
 * difference.
 */
#include "message_bytes.hpp"

#include "multiplayer/game_events.hpp"
#include "multiplayer/game_message_reader.hpp"
#include "multiplayer/incoming_message.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace game_events;
using qv_test::Bytes;

namespace {

// One message with a fixed-size body. size counts the whole message, the 24-byte head plus member:
// HEARTBEAT has two 8-byte integers, so 24 + 16 = 40.
struct StructCase {
	std::string name;
	// A factory rather than an event, because the test serialises a new event for the fresh
	// builder and another for the reused one.
	std::function<std::unique_ptr<GameEvent>()> make;
	uint8_t tag;
	size_t size;
	Bytes member;
};

std::vector<StructCase> struct_cases() {
	std::vector<StructCase> cases;
	auto add = [&](std::string p_name, std::function<std::unique_ptr<GameEvent>()> p_make, uint8_t p_tag, size_t p_size,
					   std::function<void(Bytes &)> p_member) {
		Bytes member;
		p_member(member);
		cases.push_back({ std::move(p_name), std::move(p_make), p_tag, p_size, std::move(member) });
	};
	// The negative id shows a lost sign, and the time needs more than 32 bits, so a truncated
	// field would show too.
	add("HEARTBEAT", [] { return std::make_unique<HeartbeatEvent>(-7, 1700000000123); }, 1, 40, [](Bytes &b) {
		qv_test::put_i64(b, -7);
		qv_test::put_i64(b, 1700000000123);
	});
	add("PLAYER_ACTIONED",
			[] {
				auto event = std::make_unique<PlayerActionedEvent>();
				event->set_position(godot::Vector3(1.5f, -2.25f, 3.0f));
				event->set_velocity(godot::Vector3(0.1f, 0.0f, -4.0f));
				event->set_y_rotation(-3.1f);
				event->set_is_using_primary_skill(false);
				event->set_is_using_secondary_skill(true);
				return event;
			},
			3, 56, [](Bytes &b) {
				for (float f : { 1.5f, -2.25f, 3.0f, 0.1f, 0.0f, -4.0f, -3.1f }) {
					qv_test::put_f32(b, f);
				}
				// The two flags, then two padding bytes that bring the struct from 30 to 32 bytes,
				// a multiple of its 4-byte alignment.
				b.insert(b.end(), { 0, 1, 0, 0 });
			});
	// Eight different bytes, so a wrong byte order cannot go unnoticed.
	add("ENEMY_DIED", [] { return std::make_unique<EnemyDied>(0x0102030405060708); }, 5, 32,
			[](Bytes &b) { qv_test::put_i64(b, 0x0102030405060708); });
	add("FALLING_SPEAR_SPAWNED", [] { return std::make_unique<FallingSpearSpawned>(11, 22, -33); }, 6, 48, [](Bytes &b) {
		qv_test::put_i64(b, 11);
		qv_test::put_i64(b, 22);
		qv_test::put_i64(b, -33);
	});
	add("GOLD_SPAWNED", [] { return std::make_unique<GoldSpawned>(44, godot::Vector3(-1.0f, 0.5f, 8.0f)); }, 7, 48,
			[](Bytes &b) {
				qv_test::put_i64(b, 44);
				for (float f : { -1.0f, 0.5f, 8.0f }) {
					qv_test::put_f32(b, f);
				}
				// Padding: 8 bytes of id and 12 of position make 20, rounded up to 24 because the
				// id needs 8-byte alignment.
				qv_test::put_u32(b, 0);
			});
	add("GOLD_COLLECTED", [] { return std::make_unique<GoldCollected>(45); }, 8, 32,
			[](Bytes &b) { qv_test::put_i64(b, 45); });
	// The score is a signed 32-bit value; -1234 travels as 0xFFFFFB2E.
	add("GAME_SCORE_UPDATED", [] { return std::make_unique<GameScoreUpdated>(-1234); }, 9, 28,
			[](Bytes &b) { qv_test::put_u32(b, static_cast<uint32_t>(-1234)); });
	add("HEARTBEAT_PLAYER_DISCONNECTED", [] { return std::make_unique<HeartbeatPlayerDisconnected>(99); }, 10, 32,
			[](Bytes &b) { qv_test::put_i64(b, 99); });
	return cases;
}

// A builder whose memory holds 0xFF bytes from an earlier, larger message, as
// the coordinator's reused builder does.
void dirty(flatbuffers::FlatBufferBuilder &r_builder) {
	OpusData packet;
	std::memset(packet.get_data(), 0xFF, OpusData::BUFFER_SIZE);
	// The size must cover the whole buffer, or fewer 0xFF bytes would reach the builder.
	packet.set_size(OpusData::BUFFER_SIZE);
	VoiceMessageEvent(std::move(packet)).serialise(r_builder);
	// Clear() forgets the message but keeps the allocation, so the 0xFF bytes stay under whatever
	// is written next. Reset() would free the memory and defeat the purpose.
	r_builder.Clear();
}

} // namespace

TEST(GameEventsTest, StructMessagesAreTheHeadFollowedByTheStruct) {
	for (const StructCase &c : struct_cases()) {
		SCOPED_TRACE(c.name);
		Bytes expected = qv_test::struct_message_head(c.tag);
		expected.insert(expected.end(), c.member.begin(), c.member.end());
		// Checks the hand-built bytes against the table's size first, so a mistake in the table is
		// not taken for one in the serialiser.
		ASSERT_EQ(expected.size(), c.size);

		const Bytes fresh = qv_test::serialise(*c.make());
		EXPECT_EQ(fresh, expected);

		// Padding is written as zero also into a reused builder.
		flatbuffers::FlatBufferBuilder reused(1024);
		dirty(reused);
		const auto [data, size] = c.make()->serialise(reused);
		EXPECT_EQ(Bytes(data, data + size), expected);
	}
}

TEST(GameEventsTest, VoiceMessageLayoutRoundsUpToFourBytes) {
	// These lengths need 0, 3, 1 and 0 padding bytes.
	for (int32_t n : { 0, 1, 3, 100 }) {
		SCOPED_TRACE(n);
		OpusData packet;
		for (int32_t i = 0; i < n; ++i) {
			// The cast wraps: at i = 96 the sum is 256 and the byte becomes 0. The expected bytes
			// below are made the same way.
			packet.get_data()[i] = static_cast<uint8_t>(0xA0 + i);
		}
		packet.set_size(n);
		VoiceMessageEvent event(std::move(packet));

		Bytes expected;
		// The root offset: the outer table starts at byte 12, after this word and the 8-byte
		// vtable.
		qv_test::put_u32(expected, 12);
		// Outer vtable: its own size 8, table size 10, the first field at offset 9 and the second
		// at offset 4.
		for (uint16_t v : { 8, 10, 9, 4 }) {
			qv_test::put_u16(expected, v);
		}
		// Distance back from the table at 12 to its vtable at 4. The next word, at 16, points 12
		// ahead to the inner table at 28.
		qv_test::put_u32(expected, 8);
		qv_test::put_u32(expected, 12);
		// A padding byte, then the message tag 2 at offset 9 of the outer table.
		expected.insert(expected.end(), { 0, 2 });
		// Inner vtable at byte 22: size 6, table size 8, its one field at offset 4.
		for (uint16_t v : { 6, 8, 4 }) {
			qv_test::put_u16(expected, v);
		}
		// From the inner table at 28 back to its vtable at 22. The word after it, at 32, points 4
		// ahead to the vector's length at 36, so the data begins at byte 40.
		qv_test::put_u32(expected, 6);
		qv_test::put_u32(expected, 4);
		qv_test::put_u32(expected, static_cast<uint32_t>(n));
		for (int32_t i = 0; i < n; ++i) {
			expected.push_back(static_cast<uint8_t>(0xA0 + i));
		}
		while (expected.size() % 4 != 0) {
			expected.push_back(0);
		}

		flatbuffers::FlatBufferBuilder builder(1024);
		dirty(builder);
		const auto [data, size] = event.serialise(builder);
		EXPECT_EQ(Bytes(data, data + size), expected);
	}
	OpusData hundred;
	hundred.set_size(100);
	VoiceMessageEvent event(std::move(hundred));
	// 40 bytes before the data plus 100 of data, which needs no padding.
	EXPECT_EQ(qv_test::serialise(event).size(), 140u);
}

TEST(GameEventsTest, VoicePacketSizeOutsideTheBufferIsClamped) {
	struct Case {
		int32_t size;
		size_t written;
	};
	// A negative size must come out as an empty packet and an oversized one as a full buffer,
	// never as a length beyond the buffer.
	for (const Case c : { Case{ -5, 0 }, Case{ OpusData::BUFFER_SIZE + 1000, OpusData::BUFFER_SIZE } }) {
		SCOPED_TRACE(c.size);
		OpusData packet;
		packet.set_size(c.size);
		VoiceMessageEvent event(std::move(packet));
		const Bytes bytes = qv_test::serialise(event);
		IncomingMessage message(1, 1, bytes);
		ASSERT_TRUE(message.deserialise());
		EXPECT_EQ(GameMessageReader::get_voice_data(*message.get_message()).size(), c.written);
	}
}

TEST(GameEventsTest, EnemyLocationsKeepRecordOrderWithZeroedPadding) {
	std::vector<EnemyLocation> records;
	// Neither ascending nor descending, so sorting in either direction would break the order
	// checked below.
	for (int64_t id : { 30, -2, 7 }) {
		EnemyLocation record(id);
		// 30 gives 90; -2 gives -6, which wraps to a large unsigned value.
		record.set_type(static_cast<uint32_t>(id * 3));
		record.set_is_alive(id != -2);
		record.set_target_player_id(id + 1000);
		record.set_position(godot::Vector3(static_cast<float>(id), 0.5f, -1.0f));
		records.push_back(record);
	}
	EnemyLocationsEvent event(std::move(records));
	flatbuffers::FlatBufferBuilder builder(1024);
	dirty(builder);
	const auto [data, size] = event.serialise(builder);
	const Bytes bytes(data, data + size);

	IncomingMessage message(5, 6, bytes);
	ASSERT_TRUE(message.deserialise());
	ASSERT_EQ(message.get_message()->message_type(), flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS);
	const auto locations = GameMessageReader::get_enemy_locations(*message.get_message());
	ASSERT_EQ(locations.size(), 3u);
	EXPECT_EQ(locations[0].id(), 30);
	EXPECT_EQ(locations[1].id(), -2);
	EXPECT_EQ(locations[2].id(), 7);
	EXPECT_EQ(locations[0].type(), 90u);
	EXPECT_FALSE(locations[1].is_alive());
	EXPECT_TRUE(locations[2].is_alive());
	EXPECT_EQ(locations[2].target_player_id(), 1007);
	EXPECT_EQ(GameEvent::deserialise_vector3(locations[0].position()), godot::Vector3(30.0f, 0.5f, -1.0f));

	for (const flatice::EnemyLocation &location : locations) {
		const auto *raw = reinterpret_cast<const uint8_t *>(&location);
		// Bytes 13 to 15 follow the one-byte flag and align the next 8-byte field to 16; bytes 36
		// to 39 round the record up to 40.
		for (size_t i : { 13, 14, 15, 36, 37, 38, 39 }) {
			EXPECT_EQ(raw[i], 0) << "padding byte " << i;
		}
	}
}

TEST(GameEventsTest, NoEnemiesStillWriteAnEmptyVector) {
	EnemyLocationsEvent event({});
	const Bytes bytes = qv_test::serialise(event);
	IncomingMessage message(5, 6, bytes);
	ASSERT_TRUE(message.deserialise());
	const flatice::EnemyLocations *table = message.get_message()->message_as_ENEMY_LOCATIONS();
	ASSERT_NE(table, nullptr);
	const auto *locations = table->locations();
	// FlatBuffers returns null for an absent vector field, so "no enemies" has to be sent as a
	// vector of length 0.
	ASSERT_NE(locations, nullptr);
	EXPECT_EQ(locations->size(), 0u);
}

TEST(GameEventsTest, NoEventWritesNothing) {
	flatbuffers::FlatBufferBuilder builder(1024);
	// GetBufferPointer() needs a finished message, and the comparison at the end needs earlier
	// content that NoEvent could have disturbed.
	GoldCollected(1).serialise(builder);
	const Bytes before(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());

	NoEvent none;
	const auto [data, size] = none.serialise(builder);
	EXPECT_EQ(data, nullptr);
	EXPECT_EQ(size, 0u);
	EXPECT_EQ(Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()), before);
}

TEST(GameEventsTest, ReceivedValuesReadBackAsSent) {
	auto actioned = std::make_unique<PlayerActionedEvent>();
	actioned->set_position(godot::Vector3(-0.0f, 1e-30f, 12345.678f));
	actioned->set_velocity(godot::Vector3(5.0f, -5.0f, 0.25f));
	actioned->set_y_rotation(1.25f);
	actioned->set_is_using_primary_skill(true);
	const Bytes bytes = qv_test::serialise(*actioned);

	IncomingMessage message(3, 4, bytes);
	ASSERT_TRUE(message.deserialise());
	const flatice::PlayerActioned *read = message.get_message()->message_as_PLAYER_ACTIONED();
	ASSERT_NE(read, nullptr);
	const godot::Vector3 position = GameEvent::deserialise_vector3(read->position());
	// -0.0f == 0.0f holds, so the vector comparison below cannot tell whether the sign survived.
	EXPECT_TRUE(std::signbit(position.x));
	EXPECT_EQ(position, godot::Vector3(-0.0f, 1e-30f, 12345.678f));
	EXPECT_EQ(GameEvent::deserialise_vector3(read->velocity()), godot::Vector3(5.0f, -5.0f, 0.25f));
	EXPECT_EQ(read->y_rotation(), 1.25f);
	EXPECT_TRUE(read->is_using_primary_skill());
	// Never set on the event, so this checks the default.
	EXPECT_FALSE(read->is_using_secondary_skill());

	const godot::Vector2 plane(3.5f, -0.125f);
	EXPECT_EQ(GameEvent::deserialise_vector2(GameEvent::serialise_vector2(plane)), plane);
}
