/*
 * Checks the wire form of the outgoing Sync requests against bytes put together by hand. The
 * helpers write each expected message with bare FlatBuffers calls, and cases() pairs it with a
 * factory for the request class and with its message type. One test then compares bytes, on a
 * fresh and on a used builder; the other reads the result back through the generated schema code.
 * FlatBuffers lays data out in call order, so a helper that adds the same fields in another order
 * gives different bytes for an equal message.
 */
#include "sync_request_bytes.hpp"

#include "sync/sync_events.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace sync_events;

namespace {

using Bytes = qv_test::SyncBytes;
using Builder = flatbuffers::FlatBufferBuilder;
using qv_test::slot;

// Finishes the builder, so each helper makes a builder of its own and calls this last.
Bytes root(Builder &p_builder, std::uint8_t p_tag, flatbuffers::uoffset_t p_member) {
	return qv_test::sync_root(p_builder, p_tag, p_member);
}

// A table without fields still has an offset, so the root's member is present and not null.
Bytes empty_table(std::uint8_t p_tag) {
	Builder b;
	const auto start = b.StartTable();
	return root(b, p_tag, b.EndTable(start));
}

// The string is made before StartTable, since FlatBuffers allows nothing nested inside an open
// table. A level of 0 equals the default given to AddElement and is left out, while an empty name
// is still written as an offset to an empty string.
Bytes authenticate(const std::string &p_username, std::int32_t p_level) {
	Builder b;
	const auto username = b.CreateString(p_username);
	const auto start = b.StartTable();
	b.AddElement<std::int32_t>(slot(1), p_level, 0);
	b.AddOffset(slot(0), username);
	return root(b, 2, b.EndTable(start));
}

Bytes chat(const std::string &p_text) {
	Builder b;
	const auto message = b.CreateString(p_text);
	const auto start = b.StartTable();
	b.AddOffset(slot(0), message);
	return root(b, 15, b.EndTable(start));
}

// The 4-byte key offset goes in before the 1-byte flag although its field number is higher: the
// fields are added by size, largest first. A false flag equals its default and leaves no field.
Bytes join(bool p_new_room, const std::string &p_room_key) {
	Builder b;
	const auto room_key = b.CreateString(p_room_key);
	const auto start = b.StartTable();
	b.AddOffset(slot(1), room_key);
	b.AddElement<std::uint8_t>(slot(0), p_new_room, 0);
	return root(b, 4, b.EndTable(start));
}

// Works from the inside out: the SDP string, the stream table that refers to it, then the request
// that refers to the stream. Each must be closed before the next table starts. Ids of 0 and a
// false p_success equal their defaults and are left out.
Bytes ice_sdp(bool p_success, const std::string &p_sdp, std::int64_t p_player_id, std::int64_t p_ice_request_id) {
	Builder b;
	const auto sdp = b.CreateString(p_sdp);
	const auto stream_start = b.StartTable();
	b.AddElement<std::int64_t>(slot(0), p_player_id, 0);
	b.AddOffset(slot(1), sdp);
	const flatbuffers::Offset<void> stream(b.EndTable(stream_start));
	const auto start = b.StartTable();
	b.AddElement<std::int64_t>(slot(2), p_ice_request_id, 0);
	b.AddOffset(slot(1), stream);
	b.AddElement<std::uint8_t>(slot(0), p_success, 0);
	return root(b, 9, b.EndTable(start));
}

// A struct member: its bytes, aligned to p_align, then the root.
Bytes with_struct(std::uint8_t p_tag, const Bytes &p_struct, size_t p_align) {
	Builder b;
	// The builder fills its buffer from the end towards the front, so the start of the struct is
	// aligned only if its size is a multiple of p_align: 4 bytes at 4, or 24 bytes at 8.
	b.StartStruct(p_align);
	b.PushBytes(p_struct.data(), p_struct.size());
	return root(b, p_tag, b.EndStruct());
}

// Lowest byte first, whatever the host's byte order: -3 cast to 32 bits is 0xFFFFFFFD and becomes
// FD FF FF FF. p_size may be 8 at most, as a shift by 64 is undefined.
void put_le(Bytes &r_bytes, std::uint64_t p_value, int p_size) {
	for (int i = 0; i < p_size; ++i) {
		r_bytes.push_back(static_cast<std::uint8_t>(p_value >> (8 * i)));
	}
}

Bytes int32_struct(std::uint8_t p_tag, std::int32_t p_value) {
	Bytes member;
	put_le(member, static_cast<std::uint32_t>(p_value), 4);
	return with_struct(p_tag, member, 4);
}

// The struct takes 24 bytes: the player id at 0, the flag at 8, seven zero bytes of padding at 9
// to 15 so that the next 8-byte value is aligned, and the request id at 16.
Bytes ice_status(std::int64_t p_player_id, bool p_connected, std::int64_t p_ice_request_id) {
	Bytes member;
	put_le(member, static_cast<std::uint64_t>(p_player_id), 8);
	member.push_back(p_connected ? 1 : 0);
	member.insert(member.end(), 7, 0);
	put_le(member, static_cast<std::uint64_t>(p_ice_request_id), 8);
	return with_struct(11, member, 8);
}

// The request is held as a factory, since the list in cases() is copied into its vector and a
// unique_ptr member could not be copied. Each call of make gives a new request.
struct Case {
	std::string name;
	std::function<std::unique_ptr<SyncEvent>()> make;
	Bytes expected;
	flatsync::SYNC_MESSAGE_TYPE type;
};

std::vector<Case> cases() {
	// The lambdas that need the key capture it by value, because they are called after this
	// function has returned.
	const std::string key = "ROOM42";
	return {
		{ "Authentication", [] { return std::make_unique<AuthenticationRequest>("Ána", 1); }, authenticate("Ána", 1),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER },
		{ "AuthenticationDefaults", [] { return std::make_unique<AuthenticationRequest>("", 0); }, authenticate("", 0),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER },
		{ "Chat", [] { return std::make_unique<ChatMessageRequest>("hello, all"); }, chat("hello, all"),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE },
		{ "ChatEmpty", [] { return std::make_unique<ChatMessageRequest>(""); }, chat(""),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE },
		{ "Difficulty", [] { return std::make_unique<GameDifficultyChangedRequest>(-3); }, int32_struct(17, -3),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED },
		{ "GameOver", [] { return std::make_unique<GameOverRequest>(123456); }, int32_struct(21, 123456),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER },
		// Structs are written whole, a zero score too.
		{ "GameOverZero", [] { return std::make_unique<GameOverRequest>(0); }, int32_struct(21, 0),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER },
		{ "IceConnected", [] { return std::make_unique<IceConnectionStatus>(0x0102030405060708, true, -9); },
				ice_status(0x0102030405060708, true, -9), flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS },
		{ "IceNotConnected", [] { return std::make_unique<IceConnectionStatus>(7, false, 8); }, ice_status(7, false, 8),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS },
		{ "IceSdp", [] { return std::make_unique<IceSDPRequest>(true, "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n", 5, 77); },
				ice_sdp(true, "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n", 5, 77), flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING },
		// The failure reply: no success field, an empty SDP still written.
		{ "IceSdpFailure", [] { return std::make_unique<IceSDPRequest>(false, 5, 77); }, ice_sdp(false, "", 5, 77),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING },
		{ "IceSdpZeroIds", [] { return std::make_unique<IceSDPRequest>(false, 0, 0); }, ice_sdp(false, "", 0, 0),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING },
		// A new room goes out with an empty key, whatever key was given.
		{ "JoinNewRoom", [key] { return std::make_unique<JoinGameRoomRequest>(true, key); }, join(true, ""),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM },
		{ "JoinExistingRoom", [key] { return std::make_unique<JoinGameRoomRequest>(false, key); }, join(false, key),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM },
		{ "LeaveRoom", [] { return std::make_unique<LeaveGameRoomRequest>(); }, empty_table(12),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM },
		{ "PlayAgain", [] { return std::make_unique<PlayAgainRequest>(); }, empty_table(23),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN },
		{ "StartGame", [] { return std::make_unique<StartGameRequest>(); }, empty_table(19),
				flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME },
	};
}

// A builder whose memory holds 0xFF bytes from an earlier, larger message, as
// the Sync manager's reused builder does after a clear.
void dirty(Builder &r_builder) {
	// Clear() keeps the allocated memory and does not zero it, so the 0xFF text stays underneath
	// the next message.
	ChatMessageRequest(std::string(4096, '\xFF')).serialise(r_builder);
	r_builder.Clear();
}

} // namespace

TEST(SyncEventsTest, EachRequestWritesTheGoldenBytes) {
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		Builder fresh;
		const std::unique_ptr<SyncEvent> request = c.make();
		const std::string_view view = request->serialise(fresh);
		// The view points into the builder, so fresh has to live as long as the view is read.
		EXPECT_EQ(qv_test::bytes_of(view), c.expected);
		// The view is the builder's finished buffer, not a copy.
		EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(view.data()), fresh.GetBufferPointer());
		EXPECT_EQ(view.size(), fresh.GetSize());

		// Padding and unwritten fields do not pick up what a reused builder held.
		Builder reused(8192);
		// 8192 bytes hold the 4096-byte text without growing, so the next message is written over
		// the same memory.
		dirty(reused);
		// The same request is serialised a second time here, so serialise() must not use up what
		// the request holds.
		EXPECT_EQ(qv_test::bytes_of(request->serialise(reused)), c.expected);
	}
}

TEST(SyncEventsTest, EachRequestVerifiesAsItsMessageType) {
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		Builder builder;
		// The temporary request is gone after this line; the view stays valid because its bytes
		// belong to the builder.
		const std::string_view view = c.make()->serialise(builder);
		flatbuffers::Verifier verifier(reinterpret_cast<const std::uint8_t *>(view.data()), view.size());
		// Fatal, because the accessors below follow offsets in the buffer without checking them.
		ASSERT_TRUE(flatsync::VerifySyncMessageBuffer(verifier));
		const flatsync::SyncMessage *message = flatsync::GetSyncMessage(view.data());
		// Ties the bare tag numbers used by the helpers to the schema's enumerators.
		EXPECT_EQ(message->message_type(), c.type);
		EXPECT_NE(message->message(), nullptr);
	}
}
