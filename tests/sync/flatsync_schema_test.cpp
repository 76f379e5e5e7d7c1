/*
 * Pins down the FlatBuffers wire format of the sync messages. Compile-time assertions fix union
 * tags, vtable offsets and struct sizes. At run time, small helpers build a root message as a
 * plain byte vector, some cases then damage those bytes, and the generated verifier has to accept
 * or reject the result. The remaining tests read verified or freshly built buffers back and check
 * what the builder leaves out, what it writes whole, and what a reader gets for a value that is
 * absent.
 */
#include "flatsync_generated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The wire layout others (the service) rely on: union values, field slots and
// struct layouts.
static_assert(flatsync::SYNC_MESSAGE_TYPE_NONE == 0);
static_assert(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE == 1);
static_assert(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER == 3);
static_assert(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT == 7);
static_assert(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS == 11);
static_assert(flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM == 12);
static_assert(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN == 20);
static_assert(flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN == 23);
static_assert(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR == 24);
// The highest tag is also the last one, so appending a union member breaks this line. The
// verification case that uses tag 25 as a value just above the union depends on it.
static_assert(flatsync::SYNC_MESSAGE_TYPE_MAX == 24);
// A vtable starts with two 16-bit size fields, so field slot n sits at offset 4 + 2n: the tag is
// slot 0 at 4, its value slot 1 at 6, and an offset of 14 means slot 5. Inserting a field before
// an existing one would shift these numbers and break peers built from the old layout.
static_assert(flatsync::SyncMessage::VT_MESSAGE_TYPE == 4 && flatsync::SyncMessage::VT_MESSAGE == 6);
static_assert(flatsync::GameRoomSnapshotResponse::VT_PLAYER_COUNT == 10);
static_assert(flatsync::GameRoomSnapshotResponse::VT_JUST_JOINED == 14);
static_assert(flatsync::IcePlayerFailedToJoinGameRoomResponse::VT_RESERVED == 10);
static_assert(flatsync::LobbyPlayer::VT_IS_READY == 14 && flatsync::GamePlayer::VT_SPAWN_INDEX == 14);
static_assert(flatsync::ResponseError::VT_VALIDATOR == 6);
static_assert(sizeof(flatsync::AuthenticatePlayerResponse) == 8 && alignof(flatsync::AuthenticatePlayerResponse) == 8);
// An 8-byte id, a bool padded to 8 bytes and another 8-byte id make 24.
static_assert(sizeof(flatsync::IceConnectionStatusRequest) == 24 && alignof(flatsync::IceConnectionStatusRequest) == 8);
static_assert(sizeof(flatsync::DifficultyChangedRequest) == 4 && sizeof(flatsync::GameOverResponse) == 4);
static_assert(flatsync::GameRoomPlayerRequestChange_Character == 3 && flatsync::GameRoomPlayerState_KickFailed == 9);
static_assert(flatsync::Validator_VALID_CHAT_MESSAGE == 16);

Bytes bytes_of(const flatbuffers::FlatBufferBuilder &p_builder) {
	return Bytes(p_builder.GetBufferPointer(), p_builder.GetBufferPointer() + p_builder.GetSize());
}

// The limits are a nesting depth of 64 and a million tables. Turning the alignment check off lets
// a case show that misalignment is the sole reason its buffer is refused.
bool verifies(const Bytes &p_bytes, bool p_check_alignment = true) {
	flatbuffers::Verifier verifier(p_bytes.data(), p_bytes.size(), 64, 1000000, p_check_alignment);
	return flatsync::VerifySyncMessageBuffer(verifier);
}

// A root table with the tag and, when p_member is non-zero, the member offset.
Bytes root_with(std::uint8_t p_tag, const std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder &)> &p_member = {}) {
	flatbuffers::FlatBufferBuilder builder;
	flatbuffers::Offset<void> member;
	// The member has to be finished before the root table is started, because FlatBuffers does not
	// allow another object to be built while a table is open.
	if (p_member) {
		member = p_member(builder);
	}
	flatsync::SyncMessageBuilder root(builder);
	// The cast lets a caller write tags that the enum does not name, such as 25 or 255.
	root.add_message_type(static_cast<flatsync::SYNC_MESSAGE_TYPE>(p_tag));
	// Without a member the field is not added at all, so the root carries a tag whose value is
	// absent.
	if (p_member) {
		root.add_message(member);
	}
	builder.Finish(root.Finish());
	return bytes_of(builder);
}

// The smallest buffer the builder makes here is 12 bytes: a 4-byte root offset, a 4-byte vtable
// holding only its two sizes, and a table made of nothing but its 4-byte link to the vtable.
Bytes empty_root() {
	flatbuffers::FlatBufferBuilder builder;
	flatsync::SyncMessageBuilder root(builder);
	builder.Finish(root.Finish());
	return bytes_of(builder);
}

Bytes authenticate_response(std::int64_t p_id) {
	return root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER, [&](auto &p_builder) {
		return p_builder.CreateStruct(flatsync::AuthenticatePlayerResponse(p_id)).Union();
	});
}

Bytes welcome(const std::string &p_version) {
	return root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE, [&](auto &p_builder) {
		const auto version = p_builder.CreateString(p_version);
		return flatsync::CreateWelcomeResponse(p_builder, version).Union();
	});
}

// Replaces the first four bytes, where a buffer keeps the distance from its start to the root
// table. The buffer must hold at least those four.
void set_root_offset(Bytes &p_bytes, std::uint32_t p_offset) {
	std::memcpy(p_bytes.data(), &p_offset, sizeof(p_offset));
}

// Where the root table keeps its union value offset.
std::size_t message_field_position(const Bytes &p_bytes) {
	const auto *root = flatsync::GetSyncMessage(p_bytes.data());
	const auto *table = reinterpret_cast<const flatbuffers::Table *>(root);
	const auto *field = table->GetAddressOf(flatsync::SyncMessage::VT_MESSAGE);
	// The address is null when the vtable has no entry for the field. The failure is recorded and
	// 0 returned, which does not stop the calling test.
	if (field == nullptr) {
		ADD_FAILURE() << "the root has no message field";
		return 0;
	}
	return static_cast<std::size_t>(field - p_bytes.data());
}

// The buffer is made by a function rather than stored, so it is built inside the running test, and
// an expectation that fails while building it is reported against that case.
struct VerificationCase {
	const char *name;
	std::function<Bytes()> make;
	bool valid;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the object's bytes.
void PrintTo(const VerificationCase &p_case, std::ostream *p_out) {
	*p_out << p_case.name;
}

class FlatsyncVerification : public testing::TestWithParam<VerificationCase> {};

TEST_P(FlatsyncVerification, FollowsTheRules) {
	const Bytes bytes = GetParam().make();
	EXPECT_EQ(verifies(bytes), GetParam().valid);
}

// A tag without a value is refused when the tag stands for a struct but accepted when it stands
// for a table, since the verifier treats a null table as valid. Code that reads a verified message
// therefore still has to check table values for null. The case names become test names, so they
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Buffers, FlatsyncVerification,
		testing::Values(
				VerificationCase{ "EmptyRootOfTwelveBytes", [] { return empty_root(); }, true },
				VerificationCase{ "ElevenBytes", [] {
									 // One byte short of the empty root: the table's 4-byte link
									 // to its vtable is cut off at the end.
									 Bytes bytes = empty_root();
									 bytes.resize(11);
									 return bytes;
								 },
						false },
				VerificationCase{ "EightByteRootWithItsVtableOverTheOffset", [] {
									 // Readable as a table without fields, but shorter than any real buffer.
									 return Bytes{ 4, 0, 0, 0, 4, 0, 0, 0 };
								 },
						false },
				VerificationCase{ "RootOffsetZero", [] {
									 // A zero offset would place the root table on top of the
									 // offset itself.
									 Bytes bytes = empty_root();
									 set_root_offset(bytes, 0);
									 return bytes;
								 },
						false },
				VerificationCase{ "RootOffsetAtTheEnd", [] {
									 // The offset equals the size, 12, so the root would begin one
									 // past the last byte.
									 Bytes bytes = empty_root();
									 set_root_offset(bytes, static_cast<std::uint32_t>(bytes.size()));
									 return bytes;
								 },
						false },
				VerificationCase{ "StructTagWithoutValue", [] { return root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER); }, false },
				VerificationCase{ "StatusStructTagWithoutValue", [] { return root_with(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS); }, false },
				VerificationCase{ "ScoreStructTagWithoutValue", [] { return root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER); }, false },
				VerificationCase{ "TableTagWithoutValue", [] { return root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE); }, true },
				VerificationCase{ "EmptyTableTagWithoutValue", [] { return root_with(flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM); }, true },
				VerificationCase{ "StructTagWithValue", [] { return authenticate_response(42); }, true },
				VerificationCase{ "StructMisalignedByFour", [] {
									 Bytes bytes = authenticate_response(42);
									 // This is the position of the stored offset, not of the
									 // struct. The offset counts from that position, so lowering
									 // it by 4 moves the struct's address back by 4 bytes.
									 const std::size_t field = message_field_position(bytes);
									 std::uint32_t offset = 0;
									 std::memcpy(&offset, bytes.data() + field, sizeof(offset));
									 offset -= 4; // still inside the buffer, now 4 bytes off its 8-byte alignment
									 std::memcpy(bytes.data() + field, &offset, sizeof(offset));
									 EXPECT_TRUE(verifies(bytes, false)) << "only the alignment is wrong";
									 return bytes;
								 },
						false },
				VerificationCase{ "TagAboveTheUnionWithAString", [] {
									 // The verifier accepts tags it does not know without checking
									 // what kind of value they carry, so a message from a newer
									 // peer passes and the reader has to deal with the unknown
									 // tag.
									 return root_with(25, [](auto &p_builder) { return p_builder.CreateString("whatever").Union(); });
								 },
						true },
				VerificationCase{ "Tag255WithoutValue", [] { return root_with(255); }, true },
				VerificationCase{ "StringWithoutTerminator", [] {
									 Bytes bytes = welcome("20240213");
									 const std::string text = "20240213";
									 auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
									 // The text is 8 characters long, so index 8 from its first
									 // character is the zero byte that ends the string. The stored
									 // length stays right; only the terminator is wrong.
									 at[static_cast<std::ptrdiff_t>(text.size())] = 'x';
									 return bytes;
								 },
						false },
				VerificationCase{ "PlayerCountBeyondThePlayers", [] {
									 // The count says 5 while the vector holds one player. They
									 // are independent fields and the verifier does not compare
									 // them.
									 return root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT, [](auto &p_builder) {
										 const auto key = p_builder.CreateString("ABCDEF");
										 const auto player = flatsync::CreateLobbyPlayer(p_builder, 7, p_builder.CreateString("Ann"));
										 const auto players = p_builder.CreateVector(&player, 1);
										 return flatsync::CreateGameRoomSnapshotResponse(p_builder, key, 0, true, 5, players, true).Union();
									 });
								 },
						true }),
		[](const testing::TestParamInfo<VerificationCase> &p_info) { return std::string(p_info.param.name); });

TEST(FlatsyncMessages, EmptyRootReadsAsNone) {
	const Bytes bytes = empty_root();
	ASSERT_EQ(bytes.size(), 12u);
	const auto *message = flatsync::GetSyncMessage(bytes.data());
	// The tag is not in the buffer, so the accessor returns its default, which is NONE.
	EXPECT_EQ(message->message_type(), flatsync::SYNC_MESSAGE_TYPE_NONE);
	EXPECT_EQ(message->message(), nullptr);
	// No file identifier: the buffer begins with the root offset.
	EXPECT_FALSE(flatbuffers::BufferHasIdentifier(bytes.data(), "SYNC"));
}

TEST(FlatsyncMessages, AbsentTableValueGivesNoMember) {
	const Bytes bytes = root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE);
	ASSERT_TRUE(verifies(bytes));
	const auto *message = flatsync::GetSyncMessage(bytes.data());
	EXPECT_EQ(message->message_type(), flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE);
	// The tag matches, so the null comes from the missing value and not from a type mismatch.
	// Passing verification is no promise that the typed accessor returns something.
	EXPECT_EQ(message->message_as_RESPONSE_WELCOME_MESSAGE(), nullptr);
}

TEST(FlatsyncMessages, PlayerCountDoesNotExtendThePlayers) {
	const Bytes bytes = root_with(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT, [](auto &p_builder) {
		// The name is an argument, so it is complete before the player's table is started; strings
		// cannot be created inside an open table.
		const auto player = flatsync::CreateLobbyPlayer(p_builder, 7, p_builder.CreateString("Ann"));
		const auto players = p_builder.CreateVector(&player, 1);
		return flatsync::CreateGameRoomSnapshotResponse(p_builder, 0, 0, false, 5, players).Union();
	});
	const auto *snapshot = flatsync::GetSyncMessage(bytes.data())->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
	ASSERT_NE(snapshot, nullptr);
	// Both numbers come back as written, 5 and 1, so a loop over the players has to be bounded by
	// the vector's size and not by this count.
	EXPECT_EQ(snapshot->player_count(), 5u);
	const auto *players = snapshot->players();
	ASSERT_NE(players, nullptr);
	ASSERT_EQ(players->size(), 1u);
	EXPECT_EQ(players->Get(0)->player_id(), 7);
}

// Scalars equal to their default are left out of the tables the builder writes.
TEST(FlatsyncDefaults, LobbyPlayerWithDefaultsCarriesOnlyItsName) {
	flatbuffers::FlatBufferBuilder builder;
	builder.Finish(flatsync::CreateLobbyPlayer(builder, 0, builder.CreateString("Ann"), 0, false, 0, false));
	// Generated tables inherit privately from the library's Table, so a cast is needed to reach
	// its raw field checks.
	const auto *table = reinterpret_cast<const flatbuffers::Table *>(flatbuffers::GetRoot<flatsync::LobbyPlayer>(builder.GetBufferPointer()));
	EXPECT_TRUE(table->CheckField(flatsync::LobbyPlayer::VT_NAME));
	for (const auto field : { flatsync::LobbyPlayer::VT_PLAYER_ID, flatsync::LobbyPlayer::VT_LEVEL, flatsync::LobbyPlayer::VT_IS_LOBBY_OWNER,
				 flatsync::LobbyPlayer::VT_CHARACTER_ID, flatsync::LobbyPlayer::VT_IS_READY }) {
		// An absent field has no vtable entry; its accessor would still return the default, which
		// is why the check looks at the table and not at the value.
		EXPECT_FALSE(table->CheckField(field)) << "field at vtable offset " << field;
	}
}

TEST(FlatsyncDefaults, JoinRequestWritesNewRoomOnlyWhenTrue) {
	flatbuffers::FlatBufferBuilder fresh;
	fresh.Finish(flatsync::CreateJoinGameRoomRequest(fresh, true, fresh.CreateString("")));
	const auto *fresh_request = flatbuffers::GetRoot<flatsync::JoinGameRoomRequest>(fresh.GetBufferPointer());
	const auto *fresh_table = reinterpret_cast<const flatbuffers::Table *>(fresh_request);
	ASSERT_TRUE(fresh_table->CheckField(flatsync::JoinGameRoomRequest::VT_NEW_ROOM));
	// Looks at the stored byte itself, so the test covers how true is encoded and not just what
	// the accessor makes of it.
	const auto *new_room = fresh_table->GetAddressOf(flatsync::JoinGameRoomRequest::VT_NEW_ROOM);
	ASSERT_NE(new_room, nullptr);
	EXPECT_EQ(*new_room, 1);
	// A string is written through an offset, which is present even when the text is empty: the
	// reader gets a string of length 0, not null.
	const auto *fresh_key = fresh_request->room_key();
	ASSERT_NE(fresh_key, nullptr);
	EXPECT_EQ(fresh_key->size(), 0u);

	flatbuffers::FlatBufferBuilder existing;
	existing.Finish(flatsync::CreateJoinGameRoomRequest(existing, false, existing.CreateString("QWERTY")));
	const auto *existing_request = flatbuffers::GetRoot<flatsync::JoinGameRoomRequest>(existing.GetBufferPointer());
	EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table *>(existing_request)->CheckField(flatsync::JoinGameRoomRequest::VT_NEW_ROOM));
	// The field is missing from the buffer, and reading it gives the default, false.
	EXPECT_FALSE(existing_request->new_room());
	const auto *existing_key = existing_request->room_key();
	ASSERT_NE(existing_key, nullptr);
	EXPECT_EQ(existing_key->str(), "QWERTY");
}

TEST(FlatsyncDefaults, StructsAreWrittenWholeWithZeroPadding) {
	const Bytes bytes = root_with(flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS, [](auto &p_builder) {
		return p_builder.CreateStruct(flatsync::IceConnectionStatusRequest(-2, false, 0x0102030405060708)).Union();
	});
	ASSERT_TRUE(verifies(bytes));
	const auto *status = flatsync::GetSyncMessage(bytes.data())->message_as_REQUEST_ICE_CONNECTION_STATUS();
	ASSERT_NE(status, nullptr);
	const auto *raw = reinterpret_cast<const std::uint8_t *>(status);
	// Alignment is measured from the start of the buffer, because that is what the format
	// guarantees wherever the bytes are later copied.
	EXPECT_EQ((raw - bytes.data()) % 8, 0);
	// Bytes 8 to 15 hold the false flag and the seven padding bytes after it. All must be zero, so
	// that equal messages give equal bytes.
	const Bytes connected_and_padding(raw + 8, raw + 16);
	EXPECT_EQ(connected_and_padding, Bytes(8, 0));
	EXPECT_EQ(status->player_id(), -2);
	EXPECT_EQ(status->ice_request_id(), 0x0102030405060708);

	// A score of 0 is still written, because a struct has no vtable and cannot leave out defaults;
	// as a table field it would have vanished.
	const Bytes score = root_with(flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, [](auto &p_builder) {
		return p_builder.CreateStruct(flatsync::GameOverRequest(0)).Union();
	});
	ASSERT_TRUE(verifies(score));
	const auto *game_over = flatsync::GetSyncMessage(score.data())->message_as_REQUEST_GAME_OVER();
	ASSERT_NE(game_over, nullptr);
	EXPECT_EQ(game_over->score(), 0);
}

TEST(FlatsyncDefaults, EmptyTablesHaveAnEmptyVtable) {
	const Bytes bytes = root_with(flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME, [](auto &p_builder) {
		const auto start = p_builder.StartTable();
		// The table is closed without a field being added, and its bare offset is wrapped as the
		// untyped union value. Unlike an absent value, it reads back as non-null.
		return flatbuffers::Offset<void>(p_builder.EndTable(start));
	});
	ASSERT_TRUE(verifies(bytes));
	const auto *start = flatsync::GetSyncMessage(bytes.data())->message_as_REQUEST_START_GAME();
	ASSERT_NE(start, nullptr);
	const auto *vtable = reinterpret_cast<const flatbuffers::Table *>(start)->GetVTable();
	// The first 16-bit number in a vtable is the vtable's own size in bytes.
	EXPECT_EQ(flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable), 4); // the two size fields alone
}

} // namespace
