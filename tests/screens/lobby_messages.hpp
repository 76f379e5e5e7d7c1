/*
 * Builds flatbuffer messages for the lobby's tests. In most functions a local builder takes the
 * nested strings, vectors and tables first, then the table that refers to them, and
 * qv_flatsync::finish joins that body to its message type. Bodies that are structs go through
 * finish_struct and need no builder here. The result is a byte vector of its own, which stays
 * valid after the builder has gone. One function leaves the body out, and one takes the opposite
 * way, turning a reply of the screen into bytes.
 */
#pragma once

#include "flatsync_finish.hpp"
#include "flatsync_generated.h"

#include "sync/sync_events.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The Sync service's messages as the lobby screen receives them, and its
// replies read back, for the lobby's tests.
namespace qv_lobby_test {

using Bytes = std::vector<std::uint8_t>;

// The defaults describe a level 1 player who is neither owner nor ready, so a test sets just the
// fields it is about.
struct Player {
	std::int64_t id = 0;
	std::string name;
	std::int32_t level = 1;
	bool owner = false;
	std::int32_t character = 0;
	bool ready = false;
};

// The returned offset has meaning only within p_builder, so it must go into a table of the same
// builder. Call this before that table is started, as flatbuffers does not allow building one
// table inside another.
inline flatbuffers::Offset<flatsync::LobbyPlayer> lobby_player(flatbuffers::FlatBufferBuilder &p_builder, const Player &p_player) {
	return flatsync::CreateLobbyPlayerDirect(
			p_builder, p_player.id, p_player.name.c_str(), p_player.level, p_player.owner, p_player.character, p_player.ready);
}

// The text is passed as a C string, so a zero inside it would cut it short.
inline Bytes welcome(const std::string &p_version) {
	flatbuffers::FlatBufferBuilder builder;
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE,
			flatsync::CreateWelcomeResponseDirect(builder, p_version.c_str()));
}

// This body is a struct of fixed size without strings or offsets, so it can be made directly as a
// value.
inline Bytes authenticated(std::int64_t p_id) {
	return qv_flatsync::finish_struct(
			flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER, flatsync::AuthenticatePlayerResponse(p_id));
}

// p_count < 0: the number of players given.
inline Bytes snapshot(const std::string &p_key, std::int32_t p_difficulty, bool p_owner, const std::vector<Player> &p_players,
		bool p_just_joined, std::int64_t p_count = -1) {
	flatbuffers::FlatBufferBuilder builder;
	std::vector<flatbuffers::Offset<flatsync::LobbyPlayer>> players;
	for (const Player &player : p_players) {
		// The players are written in the order given, and before the table that lists them.
		players.push_back(lobby_player(builder, player));
	}
	// Three players and the default -1 give 3, while two players and a count of 5 give 5. A test
	// can thus announce a number that differs from the list. The choice is made in 64 bits and
	// narrowed afterwards.
	const auto count = static_cast<std::uint32_t>(p_count < 0 ? static_cast<std::int64_t>(p_players.size()) : p_count);
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT,
			flatsync::CreateGameRoomSnapshotResponseDirect(
					builder, p_key.c_str(), p_difficulty, p_owner, count, &players, p_just_joined));
}

// The state is a plain byte cast to the enum, so a test can also send values for which the enum
// has no name.
inline Bytes player_state(const Player &p_player, std::uint8_t p_state) {
	flatbuffers::FlatBufferBuilder builder;
	const auto player = lobby_player(builder, p_player);
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED,
			flatsync::CreateGameRoomPlayerStateChangedResponse(
					builder, player, static_cast<flatsync::GameRoomPlayerState>(p_state)));
}

inline Bytes chat_from(std::int64_t p_id, const std::string &p_text) {
	flatbuffers::FlatBufferBuilder builder;
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE,
			flatsync::CreateChatMessageResponseDirect(builder, p_id, p_text.c_str()));
}

inline Bytes difficulty_changed(std::int32_t p_difficulty) {
	return qv_flatsync::finish_struct(
			flatsync::SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED, flatsync::DifficultyChangedResponse(p_difficulty));
}

// A player as the move to the game describes one: with a spawn index, but without the level and
// ready flag of Player.
struct InGame {
	std::int64_t id = 0;
	std::string name;
	bool owner = false;
	std::int32_t character = 0;
	std::int32_t spawn_index = 0;
};

inline Bytes move_to_game(const std::vector<InGame> &p_players, std::int32_t p_difficulty) {
	flatbuffers::FlatBufferBuilder builder;
	std::vector<flatbuffers::Offset<flatsync::GamePlayer>> players;
	for (const InGame &player : p_players) {
		// The literal 1 fills an argument for which InGame has no field, so it is the same for all
		// players.
		players.push_back(flatsync::CreateGamePlayerDirect(
				builder, player.id, player.name.c_str(), 1, player.owner, player.character, player.spawn_index));
	}
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN,
			flatsync::CreateMoveToGameScreenResponseDirect(builder, &players, p_difficulty));
}

// Both codes are plain numbers here. The validator is cast, so a value without a name in the enum
// can be sent too.
inline Bytes error(std::int32_t p_request_type, std::uint8_t p_validator) {
	flatbuffers::FlatBufferBuilder builder;
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR,
			flatsync::CreateResponseError(builder, p_request_type, static_cast<flatsync::Validator>(p_validator)));
}

inline Bytes about_to_join(const Player &p_player, std::int64_t p_ice_request_id) {
	flatbuffers::FlatBufferBuilder builder;
	const auto player = lobby_player(builder, p_player);
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN,
			flatsync::CreatePlayerIsAboutToJoinResponse(builder, player, p_ice_request_id));
}

// The ids are copied into the buffer, so the caller's vector need not outlive the call.
inline Bytes create_streams(const std::vector<std::int64_t> &p_ids, std::int64_t p_ice_request_id) {
	flatbuffers::FlatBufferBuilder builder;
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS,
			flatsync::CreateCreateICEStreamsResponseDirect(builder, &p_ids, p_ice_request_id));
}

inline Bytes connect_players(const std::vector<std::pair<std::int64_t, std::string>> &p_streams, std::int64_t p_ice_request_id) {
	flatbuffers::FlatBufferBuilder builder;
	std::vector<flatbuffers::Offset<flatsync::IceStream>> streams;
	// Each pair becomes one stream entry, in the order given; the text is handed on unchanged, so
	// a test may use anything for it.
	for (const auto &[id, sdp] : p_streams) {
		streams.push_back(flatsync::CreateIceStreamDirect(builder, id, sdp.c_str()));
	}
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS,
			flatsync::CreateIceConnectPlayersResponseDirect(builder, &streams, p_ice_request_id));
}

// The player who failed comes first and the one who caused it second. Both have the same type, so
// swapping them would still compile.
inline Bytes ice_failed(const Player &p_failed, const Player &p_cause, const std::string &p_key) {
	flatbuffers::FlatBufferBuilder builder;
	const auto failed = lobby_player(builder, p_failed);
	const auto cause = lobby_player(builder, p_cause);
	return qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM,
			flatsync::CreateIcePlayerFailedToJoinGameRoomResponseDirect(builder, failed, cause, p_key.c_str()));
}

// A message of the type without its body.
inline Bytes bodiless(flatsync::SYNC_MESSAGE_TYPE p_type) {
	// Puts the root together by hand, because the finish helper used elsewhere takes a body. Only
	// the type is added, which leaves the body field absent.
	flatbuffers::FlatBufferBuilder builder;
	flatsync::SyncMessageBuilder root(builder);
	root.add_message_type(p_type);
	// The inner call ends the table and the outer one makes it the buffer's root; the bytes can't
	// be read before both are done.
	builder.Finish(root.Finish());
	// Copies the finished bytes, since the pointer refers to memory that the local builder frees
	// on return.
	return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// A reply of the screen, serialised as the link would send it.
inline Bytes serialised(const sync_events::SyncEvent &p_reply) {
	flatbuffers::FlatBufferBuilder builder;
	const std::string_view bytes = p_reply.serialise(builder);
	// The view does not own its bytes, so they are copied while the builder is still alive.
	return Bytes(bytes.begin(), bytes.end());
}

} // namespace qv_lobby_test
