/*
 * Checks how IncomingMessage keeps the bytes of one datagram, verifies them as a game message and
 * gives access to the root table inside them. Helpers build the bytes, through FlatBufferBuilder
 * where a normal writer can produce them and by hand where an offset has to be wrong or unusual.
 * The tests construct a message, call deserialise and only then expect get_message to be non-null.
 * Because that pointer leads into the message's own buffer, later tests follow it through copies,
 * moves and self-assignment. GameMessageReader is checked on messages that verify but lack the
 * data asked for.
 */
#include "message_bytes.hpp"

#include "multiplayer/game_events.hpp"
#include "multiplayer/game_message_reader.hpp"
#include "multiplayer/incoming_message.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace game_events;
using qv_test::Bytes;

namespace {

// CopiesOwnTheirBytes reads 17 and 123456789 back as player id and timestamp, so change them there
// too. The event is a named variable because serialise takes a non-const reference.
Bytes heartbeat_bytes() {
	HeartbeatEvent event(17, 123456789);
	return qv_test::serialise(event);
}

// A root table holding only the tag (written even when 0).
Bytes tag_only(uint8_t p_tag) {
	flatbuffers::FlatBufferBuilder builder;
	builder.ForceDefaults(true);
	flatice::GameMessageBuilder message(builder);
	// The cast lets through numbers that are no enumerator, such as the 42 used below.
	message.add_message_type(static_cast<flatice::GAME_MESSAGE_TYPE>(p_tag));
	builder.Finish(message.Finish());
	return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// A tag with a struct member of another type.
Bytes tag_with_struct(uint8_t p_tag) {
	flatbuffers::FlatBufferBuilder builder;
	builder.ForceDefaults(true);
	// The struct has to be written before the table is begun, as FlatBufferBuilder does not allow
	// nested objects to be created inside an open table.
	const auto member = builder.CreateStruct(flatice::Heartbeat(1, 2));
	flatice::GameMessageBuilder message(builder);
	message.add_message_type(static_cast<flatice::GAME_MESSAGE_TYPE>(p_tag));
	message.add_message(member.Union());
	builder.Finish(message.Finish());
	return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// A struct message laid out by hand with four bytes more between the table
// and the member, so the member starts at byte 28.
Bytes struct_at_28(uint8_t p_tag, const Bytes &p_member) {
	Bytes bytes;
	// Offsets count from the place they are stored. 0 + 12 puts the table at 12, 12 - 8 its vtable
	// at 4, and 16 + 12 the member at 28. The vtable entries 11 and 4 place the tag at 12 + 11 =
	// 23 and the member offset at 12 + 4 = 16.
	qv_test::put_u32(bytes, 12);
	for (uint16_t v : { 8, 12, 11, 4 }) {
		qv_test::put_u16(bytes, v);
	}
	qv_test::put_u32(bytes, 8);
	qv_test::put_u32(bytes, 12);
	bytes.insert(bytes.end(), { 0, 0, 0, p_tag, 0, 0, 0, 0 });
	bytes.insert(bytes.end(), p_member.begin(), p_member.end());
	return bytes;
}

// An enemy list with one enemy, laid out by hand so that the structs start
// at byte 44 (misaligned) or 48.
Bytes one_enemy(bool p_aligned) {
	Bytes bytes;
	qv_test::put_u32(bytes, 12);
	for (uint16_t v : { 8, 12, 11, 4 }) {
		qv_test::put_u16(bytes, v);
	}
	qv_test::put_u32(bytes, 8); // 12: back to the vtable at 4
	qv_test::put_u32(bytes, 16); // 16: the EnemyLocations table at 32
	bytes.insert(bytes.end(), { 0, 0, 0, 4 });
	for (uint16_t v : { 6, 8, 4, 0 }) { // 24: its vtable, then padding
		qv_test::put_u16(bytes, v);
	}
	qv_test::put_u32(bytes, 8); // 32: back to the vtable at 24
	// 36 + 8 puts the element count at 44, after four bytes of padding, and the structs at 48. 36
	// + 4 puts the count at 40 and the structs at 44, which is no multiple of 8 although each
	// struct holds 64-bit fields.
	qv_test::put_u32(bytes, p_aligned ? 8 : 4); // 36: the vector
	if (p_aligned) {
		qv_test::put_u32(bytes, 0);
	}
	qv_test::put_u32(bytes, 1);
	// One struct takes 40 bytes: 8 for the id, 4 + 4, 8, 12 for three floats and 4 at the end.
	qv_test::put_i64(bytes, 77);
	qv_test::put_u32(bytes, 2);
	bytes.insert(bytes.end(), { 1, 0, 0, 0 });
	qv_test::put_i64(bytes, 5);
	for (float f : { 1.0f, 2.0f, 3.0f }) {
		qv_test::put_f32(bytes, f);
	}
	qv_test::put_u32(bytes, 0);
	return bytes;
}

// Returns the verdict and also checks, for each input, that a message is available exactly when
// deserialise succeeded.
bool verifies(const Bytes &p_bytes) {
	IncomingMessage message(1, 2, p_bytes);
	const bool ok = message.deserialise();
	EXPECT_EQ(message.get_message() != nullptr, ok);
	return ok;
}

} // namespace

TEST(IncomingMessageTest, VerificationFollowsTheRulesOfTheFormat) {
	const Bytes heartbeat = heartbeat_bytes();
	// Root offset 8 leads to the table, whose own offset of 4 leads back to a vtable of two 16-bit
	// sizes. Dropping one byte cuts into the table's only word, hence the 11-byte case.
	Bytes smallest = { 8, 0, 0, 0, 4, 0, 4, 0, 4, 0, 0, 0 }; // a table without fields
	Bytes heartbeat_member;
	qv_test::put_i64(heartbeat_member, 1);
	qv_test::put_i64(heartbeat_member, 2);
	Bytes score_member;
	qv_test::put_u32(score_member, 5);
	score_member.resize(16, 0);
	PlayerActionedEvent actioned;
	const Bytes actioned_bytes = qv_test::serialise(actioned);

	struct Case {
		std::string name;
		Bytes bytes;
		bool passes;
	};
	// The hand-made 28 is a multiple of 4 but not of 8: too little for a heartbeat with its 64-bit
	// fields, enough for a score. A known tag whose struct is absent fails, while an absent table
	// passes, so readers must cope with a null member. An unknown tag passes with or without a
	// member.
	const Case cases[] = {
		{ "a heartbeat as written", heartbeat, true },
		{ "the smallest table, 12 bytes", smallest, true },
		{ "11 bytes", Bytes(smallest.begin(), smallest.end() - 1), false },
		{ "a struct cut short", Bytes(actioned_bytes.begin(), actioned_bytes.end() - 4), false },
		{ "a root offset past the end", Bytes{ 0xF0, 0, 0, 0, 4, 0, 4, 0, 4, 0, 0, 0 }, false },
		{ "a root offset of 0", Bytes{ 0, 0, 0, 0, 4, 0, 4, 0, 4, 0, 0, 0 }, false },
		{ "a heartbeat at an offset of 28", struct_at_28(1, heartbeat_member), false },
		{ "a score at an offset of 28", struct_at_28(9, score_member), true },
		{ "tag 5 without its struct", tag_only(5), false },
		{ "tag 1 without its struct", tag_only(1), false },
		{ "tag 2 without a table", tag_only(2), true },
		{ "tag 4 without a table", tag_only(4), true },
		{ "tag 0 without a member", tag_only(0), true },
		{ "tag 0 with a member", tag_with_struct(0), true },
		{ "tag 42 with a member", tag_with_struct(42), true },
		{ "tag 42 without a member", tag_only(42), true },
		{ "an enemy list with aligned structs", one_enemy(true), true },
		{ "an enemy list with misaligned structs", one_enemy(false), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(verifies(c.bytes), c.passes) << c.name;
	}
}

TEST(IncomingMessageTest, TablesAbsentAfterVerificationReadAsEmpty) {
	// Both tags verify without a member, so the readers get a null table here and must return an
	// empty result, not follow it.
	for (uint8_t tag : { 2, 4 }) {
		IncomingMessage message(1, 2, tag_only(tag));
		ASSERT_TRUE(message.deserialise());
		EXPECT_EQ(message.get_message()->message(), nullptr);
		EXPECT_TRUE(GameMessageReader::get_voice_data(*message.get_message()).empty());
		EXPECT_TRUE(GameMessageReader::get_enemy_locations(*message.get_message()).empty());
	}

	// Tables without their vectors.
	flatbuffers::FlatBufferBuilder builder;
	const auto voice = flatice::CreateVoiceMessage(builder);
	flatice::GameMessageBuilder root(builder);
	root.add_message_type(flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE);
	root.add_message(voice.Union());
	// This has to leave the builder finished, since GetBufferPointer below may only be called
	// after that.
	GameEvent::to_ice_message(builder, root);
	IncomingMessage message(1, 2, Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()));
	ASSERT_TRUE(message.deserialise());
	ASSERT_NE(message.get_message()->message_as_VOICE_MESSAGE(), nullptr);
	EXPECT_TRUE(GameMessageReader::get_voice_data(*message.get_message()).empty());

	IncomingMessage enemies(1, 2, one_enemy(true));
	ASSERT_TRUE(enemies.deserialise());
	const auto locations = GameMessageReader::get_enemy_locations(*enemies.get_message());
	ASSERT_EQ(locations.size(), 1u);
	EXPECT_EQ(locations[0].id(), 77);
	// Asking for the voice data of an enemy list gives nothing, not the list's bytes read as
	// another type.
	EXPECT_TRUE(GameMessageReader::get_voice_data(*enemies.get_message()).empty());
}

TEST(IncomingMessageTest, BuffersOfTwoGigabytesFailWithoutBeingRead) {
	// The size is checked before anything is read: a read here would leave
	// the 40 bytes and be reported.
	const Bytes heartbeat = heartbeat_bytes();
	// The first size is the largest signed 32-bit value and is already refused; the others are one
	// above it and the largest size_t.
	for (size_t size : { size_t{ 0x7FFFFFFF }, size_t{ 0x80000000 }, std::numeric_limits<size_t>::max() }) {
		EXPECT_FALSE(IncomingMessage::verify(heartbeat.data(), size)) << size;
	}
	EXPECT_FALSE(IncomingMessage::verify(nullptr, 40));
}

TEST(IncomingMessageTest, AnEmptyDatagramHasNoMessage) {
	IncomingMessage message(8, 9, std::span<const uint8_t>());
	EXPECT_EQ(message.get_player_id(), 8);
	EXPECT_FALSE(message.deserialise());
	EXPECT_EQ(message.get_message(), nullptr);

	// A default-constructed message behaves like an empty datagram and has player id 0.
	IncomingMessage empty;
	EXPECT_EQ(empty.get_player_id(), 0);
	EXPECT_FALSE(empty.deserialise());
}

TEST(IncomingMessageTest, AFailedVerificationClearsAnEarlierMessage) {
	Bytes bytes = heartbeat_bytes();
	IncomingMessage message(1, 2, bytes);
	ASSERT_TRUE(message.deserialise());
	// Eleven bytes are too few for any root table, so the second deserialise must fail and leave
	// no pointer to the heartbeat verified before.
	IncomingMessage broken(1, 2, Bytes(bytes.begin(), bytes.begin() + 11));
	message = std::move(broken);
	EXPECT_FALSE(message.deserialise());
	EXPECT_EQ(message.get_message(), nullptr);
}

TEST(IncomingMessageTest, CopiesOwnTheirBytes) {
	auto source = std::make_unique<IncomingMessage>(21, 22, heartbeat_bytes());
	ASSERT_TRUE(source->deserialise());

	IncomingMessage copy(*source);
	IncomingMessage assigned(1, 1, Bytes{ 1, 2, 3 });
	assigned = *source;
	const IncomingMessage unverified_source(5, 6, heartbeat_bytes());
	IncomingMessage unverified(unverified_source);
	// The source goes before the copies are read, so a copy still pointing into its buffer would
	// read freed memory.
	source.reset();

	for (const IncomingMessage *m : { &copy, &assigned }) {
		EXPECT_EQ(m->get_player_id(), 21);
		ASSERT_NE(m->get_message(), nullptr);
		const flatice::Heartbeat *heartbeat = m->get_message()->message_as_HEARTBEAT();
		ASSERT_NE(heartbeat, nullptr);
		EXPECT_EQ(heartbeat->player_id(), 17);
		EXPECT_EQ(heartbeat->timestamp_ms(), 123456789);
	}
	// Different addresses show that each copy points into its own buffer. A copy of a message not
	// yet verified starts without a pointer but can still be verified by itself.
	EXPECT_NE(copy.get_message(), assigned.get_message());
	EXPECT_EQ(unverified.get_message(), nullptr);
	EXPECT_TRUE(unverified.deserialise());

	IncomingMessage &self = copy;
	const flatice::GameMessage *before = copy.get_message();
	copy = self;
	// Self-assignment must leave the message at the same address, so pointers taken earlier stay
	// valid.
	EXPECT_EQ(copy.get_message(), before);
	EXPECT_EQ(copy.get_player_id(), 21);
}

TEST(IncomingMessageTest, MovesHandTheBufferOver) {
	IncomingMessage source(31, 32, heartbeat_bytes());
	ASSERT_TRUE(source.deserialise());
	const flatice::GameMessage *message = source.get_message();

	IncomingMessage moved(std::move(source));
	EXPECT_EQ(moved.get_player_id(), 31);
	// The same address as before the move shows that the buffer changed hands without being
	// copied.
	EXPECT_EQ(moved.get_message(), message);
	// The source ends up like a default-constructed message: id 0, no message and nothing to
	// verify.
	EXPECT_EQ(source.get_player_id(), 0); // NOLINT(bugprone-use-after-move)
	EXPECT_EQ(source.get_message(), nullptr);
	EXPECT_FALSE(source.deserialise());

	IncomingMessage target(1, 1, Bytes{ 9, 9, 9, 9 });
	target = std::move(moved);
	EXPECT_EQ(target.get_message(), message);
	EXPECT_EQ(moved.get_player_id(), 0); // NOLINT(bugprone-use-after-move)

	// Moving a message onto itself must not empty it the way a moved-from source is emptied.
	IncomingMessage &self = target;
	target = std::move(self);
	EXPECT_EQ(target.get_message(), message);
	EXPECT_EQ(target.get_player_id(), 31);
}
