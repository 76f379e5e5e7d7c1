/*
 * Turns each outgoing request into a FlatBuffers message: a request object keeps its values from
 * construction until serialise() writes them into the caller's builder. Every serialise() ends in
 * write_message(), which wraps the finished member in a root table carrying its type tag. Requests
 * with strings or nested tables build those parts first, requests of plain scalars go through
 * write_struct_message(), and requests without data through write_empty_message(). The result is a
 * string_view, which owns no bytes, so whoever receives it must watch the lifetime of the storage
 * behind it.
 */
#include "sync/sync_events.hpp"

// The one upward include of this area: the requests about a player take the
// lobby's row.
#include "screen_ui/lobby_player.hpp"
#include "util/gd_string_util.hpp"

#include <utility>

namespace sync_events {

namespace {

// The root table around an already written member. message_type goes in
// before message; the tag is never 0, so it is always written.
std::string_view write_message(flatbuffers::FlatBufferBuilder &p_builder, flatsync::SYNC_MESSAGE_TYPE p_type,
		flatbuffers::Offset<void> p_member) {
	// Opening this builder starts a table, and FlatBuffers allows no other string or table to be
	// built while one is open. That is why p_member arrives as a finished offset.
	flatsync::SyncMessageBuilder root(p_builder);
	root.add_message_type(p_type);
	root.add_message(p_member);
	// The root is handed over still open; nothing in this function finishes it.
	return SyncEvent::to_string_view(p_builder, root);
}

// A struct member, copied whole (the generated constructors zero the padding).
template <typename T>
std::string_view write_struct_message(flatbuffers::FlatBufferBuilder &p_builder, const T &p_member) {
	// A union member is referred to by offset, so the struct is first written as an object of its
	// own. The tag comes from T through the generated traits, so the struct and its tag cannot
	// disagree.
	const auto member = p_builder.CreateStruct(p_member);
	return write_message(p_builder, flatsync::SYNC_MESSAGE_TYPETraits<T>::enum_value, member.Union());
}

// A member table without fields.
template <typename TableBuilder>
std::string_view write_empty_message(flatbuffers::FlatBufferBuilder &p_builder, flatsync::SYNC_MESSAGE_TYPE p_type) {
	// The tag alone carries the request. The template argument and p_type are chosen separately by
	// the caller and must name the same union member, since the compiler does not check that they
	// match.
	TableBuilder table(p_builder);
	return write_message(p_builder, p_type, table.Finish().Union());
}

} // namespace

// Takes over the caller's string, which should not be relied on for its old value afterwards.
AuthenticationRequest::AuthenticationRequest(std::string &&p_username, int32_t p_level) :
		username_(std::move(p_username)), level_(p_level) {}

AuthenticationRequest::~AuthenticationRequest() = default;

std::string_view AuthenticationRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	// The string has to be complete before the request table is started; the table then stores
	// only its offset.
	const auto username = p_builder.CreateString(username_);
	const auto request = flatsync::CreateAuthenticatePlayerRequest(p_builder, username, level_);
	return write_message(p_builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER, request.Union());
}

// Taken by value and then moved, so a caller can pass a temporary without a copy or keep its own
// string by passing an lvalue.
ChatMessageRequest::ChatMessageRequest(std::string p_text) :
		text_(std::move(p_text)) {}

ChatMessageRequest::~ChatMessageRequest() = default;

std::string_view ChatMessageRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	const auto message = p_builder.CreateString(text_);
	const auto request = flatsync::CreateChatMessageRequest(p_builder, message);
	return write_message(p_builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE, request.Union());
}

GameDifficultyChangedRequest::GameDifficultyChangedRequest(int32_t p_difficulty) :
		difficulty_(p_difficulty) {}

GameDifficultyChangedRequest::~GameDifficultyChangedRequest() = default;

std::string_view GameDifficultyChangedRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	// A fixed-size scalar needs no offsets, so the struct is built as a temporary and copied into
	// the buffer.
	return write_struct_message(p_builder, flatsync::DifficultyChangedRequest(difficulty_));
}

GameOverRequest::GameOverRequest(int32_t p_score) :
		score_(p_score) {}

GameOverRequest::~GameOverRequest() = default;

std::string_view GameOverRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	// The flatsync qualifier matters: unqualified, GameOverRequest would mean this class and not
	// the generated struct.
	return write_struct_message(p_builder, flatsync::GameOverRequest(score_));
}

IceConnectionStatus::IceConnectionStatus(int64_t p_player_id, bool p_connected, int64_t p_ice_request_id) :
		player_id_(p_player_id), connected_(p_connected), ice_request_id_(p_ice_request_id) {}

IceConnectionStatus::~IceConnectionStatus() = default;

std::string_view IceConnectionStatus::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	return write_struct_message(p_builder,
			flatsync::IceConnectionStatusRequest(player_id_, connected_, ice_request_id_));
}

IceSDPRequest::IceSDPRequest(bool p_success, std::string &&p_sdp, int64_t p_player_id, int64_t p_ice_request_id) :
		success_(p_success), sdp_(std::move(p_sdp)), player_id_(p_player_id), ice_request_id_(p_ice_request_id) {}

// For a request without a description: sdp_ keeps its default value, and serialise() still writes
// the string and the stream table around it, so the message has the same shape in both cases.
IceSDPRequest::IceSDPRequest(bool p_success, int64_t p_player_id, int64_t p_ice_request_id) :
		success_(p_success), player_id_(p_player_id), ice_request_id_(p_ice_request_id) {}

IceSDPRequest::~IceSDPRequest() = default;

std::string_view IceSDPRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	// Built from the inside out: the string, then the stream that refers to it, then the request
	// that refers to the stream. Another order would need an offset that does not exist yet.
	const auto sdp = p_builder.CreateString(sdp_);
	const auto stream = flatsync::CreateIceStream(p_builder, player_id_, sdp);
	const auto request = flatsync::CreateIceSdpRequest(p_builder, success_, stream, ice_request_id_);
	return write_message(p_builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING, request.Union());
}

JoinGameRoomRequest::JoinGameRoomRequest(bool p_new_room, const std::string &p_room_key) :
		new_room_(p_new_room), room_key_(p_room_key) {}

JoinGameRoomRequest::~JoinGameRoomRequest() = default;

std::string_view JoinGameRoomRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	// A new room is asked for with an empty key; the stored one is not sent.
	const auto room_key = p_builder.CreateString(new_room_ ? std::string_view("") : std::string_view(room_key_));
	// The flag and the key travel together: new_room_ true with a stored key "abc" sends true and
	// an empty key, while false sends false and "abc".
	const auto request = flatsync::CreateJoinGameRoomRequest(p_builder, new_room_, room_key);
	return write_message(p_builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, request.Union());
}

LeaveGameRoomRequest::~LeaveGameRoomRequest() = default;

std::string_view LeaveGameRoomRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	return write_empty_message<flatsync::LeaveGameRoomRequestBuilder>(p_builder,
			flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM);
}

PlayAgainRequest::~PlayAgainRequest() = default;

std::string_view PlayAgainRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	return write_empty_message<flatsync::PlayAgainRequestBuilder>(p_builder,
			flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN);
}

// Keeps only the pointer to the row. The row must be non-null and stay alive until the last
// serialise() call.
PlayerStateChangeRequest::PlayerStateChangeRequest(const LobbyPlayer *p_row,
		flatsync::GameRoomPlayerRequestChange p_change) :
		row_(p_row), change_(p_change) {}

PlayerStateChangeRequest::~PlayerStateChangeRequest() = default;

std::string_view PlayerStateChangeRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	// The row is read now, not at construction, so the message carries the player's state at the
	// moment of serialising. The name is converted from the engine's string type first, as the
	// player table needs its offset.
	const auto name = p_builder.CreateString(GDStringUtil::to_string(row_->get_player_name()));
	const auto player = flatsync::CreateLobbyPlayer(p_builder, row_->get_player_id(), name, row_->get_level(),
			row_->is_lobby_owner(), row_->get_character_id(), row_->is_ready());
	// Sends the whole player together with change_, which tells the kind of change requested.
	const auto request = flatsync::CreateGameRoomPlayerStateChangeRequest(p_builder, player, change_);
	return write_message(p_builder, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE, request.Union());
}

StartGameRequest::~StartGameRequest() = default;

std::string_view StartGameRequest::serialise(flatbuffers::FlatBufferBuilder &p_builder) const {
	return write_empty_message<flatsync::StartGameRequestBuilder>(p_builder,
			flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME);
}

} // namespace sync_events
