// Writes one message of every Sync message type into the directory given,
// with every table, string and vector filled: the fuzzer's seed corpus.

#include "flatsync_finish.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace flatsync;
using Builder = flatbuffers::FlatBufferBuilder;
using Bytes = std::vector<std::uint8_t>;
using qv_flatsync::finish;
using qv_flatsync::finish_struct;

namespace {

// Writes the player's string and table into p_builder and returns the offset, which has a meaning
// only within that same builder. FlatBuffers forbids building one table inside another, so callers
// finish their players before they create the table that refers to them. Id 1 alone gets true for
// the fifth argument: lobby_player(builder, 2) is "player 2" with false.
flatbuffers::Offset<LobbyPlayer> lobby_player(Builder &p_builder, int64_t p_id) {
	return CreateLobbyPlayerDirect(p_builder, p_id, ("player " + std::to_string(p_id)).c_str(), 3, p_id == 1, 2, true);
}

// For message types whose body has no fields to fill: a table is opened and closed with nothing in
// between, so the message still carries a body of its type, unlike the "none" seed. The offset is
// cast to void because the body is a union member, told apart by p_type.
Bytes empty_table(SYNC_MESSAGE_TYPE p_type) {
	Builder builder;
	const auto start = builder.StartTable();
	return finish(builder, p_type, flatbuffers::Offset<void>(builder.EndTable(start)));
}

// One message of each type, named by it.
std::vector<std::pair<std::string, std::function<Bytes()>>> messages() {
	// Each entry is a function, so nothing is built until main calls it, and each call works on a
	// builder of its own. The names become file names and must stay distinct, or one seed would
	// overwrite another.
	return {
		{ "none", [] {
			 Builder builder;
			 // With its default arguments the message has type NONE and no body at all.
			 builder.Finish(CreateSyncMessage(builder));
			 // The finished bytes belong to the builder, which dies with this function, so they
			 // are copied out.
			 return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
		 } },
		{ "welcome", [] {
			 Builder builder;
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE, CreateWelcomeResponseDirect(builder, "20240213"));
		 } },
		{ "authenticate_request", [] {
			 Builder builder;
			 return finish(builder, SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER, CreateAuthenticatePlayerRequestDirect(builder, "someone", 1));
		 } },
		{ "authenticate_response", [] {
			 // A FlatBuffers struct has a fixed layout and no optional fields, so it is passed by
			 // value with no builder here.
			 return finish_struct(SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER, AuthenticatePlayerResponse(42));
		 } },
		{ "join_room", [] {
			 Builder builder;
			 return finish(builder, SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, CreateJoinGameRoomRequestDirect(builder, false, "ABCDE"));
		 } },
		{ "player_is_about_to_join", [] {
			 Builder builder;
			 const auto player = lobby_player(builder, 2);
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN, CreatePlayerIsAboutToJoinResponse(builder, player, 7));
		 } },
		{ "ice_fail_join", [] {
			 Builder builder;
			 const auto failed = lobby_player(builder, 2);
			 const auto cause = lobby_player(builder, 1);
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM,
					 CreateIcePlayerFailedToJoinGameRoomResponseDirect(builder, failed, cause, "ABCDE", 1));
		 } },
		{ "room_snapshot", [] {
			 Builder builder;
			 // Braced elements are evaluated in order, so player 1 is complete before player 2 is
			 // begun. The vector holds offsets, not players; the Direct call writes it into the
			 // buffer ahead of the table that refers to it.
			 const std::vector<flatbuffers::Offset<LobbyPlayer>> players = { lobby_player(builder, 1), lobby_player(builder, 2) };
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT,
					 CreateGameRoomSnapshotResponseDirect(builder, "ABCDE", 1, true, 2, &players, true));
		 } },
		{ "create_ice_streams", [] {
			 Builder builder;
			 const std::vector<int64_t> ids = { 1, 2, 3 };
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS, CreateCreateICEStreamsResponseDirect(builder, &ids, 7));
		 } },
		{ "ice_sdp_request", [] {
			 Builder builder;
			 // The stream is a table with a string of its own, so it has to be complete before the
			 // request is created around it.
			 const auto stream = CreateIceStreamDirect(builder, 2, "v=0\r\na=ice-ufrag:abcd\r\n");
			 return finish(builder, SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING, CreateIceSdpRequest(builder, true, stream, 7));
		 } },
		{ "connect_ice_players", [] {
			 Builder builder;
			 // Two streams rather than one, so that a reader has to step from one element of the
			 // vector to the next.
			 const std::vector<flatbuffers::Offset<IceStream>> streams = { CreateIceStreamDirect(builder, 1, "v=0\r\n"),
				 CreateIceStreamDirect(builder, 3, "v=0\r\n") };
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS, CreateIceConnectPlayersResponseDirect(builder, &streams, 7));
		 } },
		{ "ice_connection_status", [] {
			 return finish_struct(SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS, IceConnectionStatusRequest(2, true, 7));
		 } },
		{ "leave_room", [] { return empty_table(SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM); } },
		{ "player_change_request", [] {
			 Builder builder;
			 const auto player = lobby_player(builder, 2);
			 return finish(builder, SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE,
					 CreateGameRoomPlayerStateChangeRequest(builder, player, GameRoomPlayerRequestChange_Character));
		 } },
		{ "player_state_changed", [] {
			 Builder builder;
			 const auto player = lobby_player(builder, 2);
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED,
					 CreateGameRoomPlayerStateChangedResponse(builder, player, GameRoomPlayerState_CharacterChanged));
		 } },
		{ "chat_request", [] {
			 Builder builder;
			 return finish(builder, SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE, CreateChatMessageRequestDirect(builder, "hello"));
		 } },
		{ "chat_response", [] {
			 Builder builder;
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE, CreateChatMessageResponseDirect(builder, 2, "hello"));
		 } },
		{ "difficulty_request", [] {
			 return finish_struct(SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED, DifficultyChangedRequest(2));
		 } },
		{ "difficulty_response", [] {
			 return finish_struct(SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED, DifficultyChangedResponse(2));
		 } },
		{ "start_game", [] { return empty_table(SYNC_MESSAGE_TYPE_REQUEST_START_GAME); } },
		{ "move_to_game_screen", [] {
			 Builder builder;
			 // The two players differ in every argument. FlatBuffers leaves out a scalar equal to
			 // its schema default, so non-zero values beside zeros and true beside false let a
			 // reader meet stored fields as well as fields that fall back to a default.
			 const std::vector<flatbuffers::Offset<GamePlayer>> players = { CreateGamePlayerDirect(builder, 1, "one", 3, true, 0, 0),
				 CreateGamePlayerDirect(builder, 2, "two", 1, false, 4, 1) };
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN, CreateMoveToGameScreenResponseDirect(builder, &players, 2));
		 } },
		{ "game_over_request", [] { return finish_struct(SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, GameOverRequest(1250)); } },
		{ "game_over_response", [] { return finish_struct(SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER, GameOverResponse(1250)); } },
		{ "play_again", [] { return empty_table(SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN); } },
		{ "error", [] {
			 Builder builder;
			 // Both values are plain enums stored in the table itself, so nothing has to be built
			 // before it.
			 return finish(builder, SYNC_MESSAGE_TYPE_RESPONSE_ERROR,
					 CreateResponseError(builder, SYNC_MESSAGE_TYPE_REQUEST_START_GAME, Validator_GAME_ROOM_EVERYONE_READY));
		 } },
	};
}

} // namespace

int main(int p_argc, char **p_argv) {
	if (p_argc != 2) {
		std::fprintf(stderr, "usage: %s <directory>\n", p_argv[0]);
		return 2;
	}
	const std::filesystem::path directory(p_argv[1]);
	// A directory that already exists is no error; one that cannot be made throws.
	std::filesystem::create_directories(directory);
	for (const auto &[name, make] : messages()) {
		const Bytes bytes = make();
		// The fuzz target returns early on input that yields no message, so a seed that failed
		// here would not reach the reading of the fields. The first failure ends the program with
		// 1; the seeds written before it stay.
		flatbuffers::Verifier verifier(bytes.data(), bytes.size());
		if (!VerifySyncMessageBuffer(verifier)) {
			std::fprintf(stderr, "the %s seed does not verify\n", name.c_str());
			return 1;
		}
		// The bytes go out bare, with no length before them: the Sync fuzz target takes its whole
		// input as one message, while the lobby's splits its input into several.
		std::ofstream file(directory / (name + ".bin"), std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		// Catches a file that did not open as well as a write the stream has already reported as
		// failed.
		if (!file) {
			std::fprintf(stderr, "cannot write %s\n", (directory / name).c_str());
			return 1;
		}
	}
	return 0;
}
