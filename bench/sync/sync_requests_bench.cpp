// Serialising each Sync request into a reused builder, and beside it the bare
// FlatBuffers builder writing the same bytes. The lobby-row request reads a
// row of the project's scene in a stand-in engine. Run: sync_requests_bench
// (release preset).

#include "screen_ui/lobby_player.hpp"
#include "sync/sync_events.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/resource_dir.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

using namespace sync_events;

namespace {

// Adjacent literals join into one string, with the CRLF line ends that SDP uses. It is the longest
// text among the requests, so the IceSDP pair is the one where copying a string into the buffer
// weighs most.
constexpr const char *SDP = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
							"a=ice-ufrag:abcd\r\na=ice-pwd:0123456789abcdef0123456789\r\n"
							"a=candidate:1 1 UDP 2122252543 192.168.1.20 54321 typ host\r\n"
							"a=candidate:2 1 UDP 1686052863 203.0.113.7 61000 typ srflx raddr 192.168.1.20 rport 54321\r\n";

// The values of every request, read from memory by both sides so that
// neither gets constants folded into the loop.
struct Values {
	std::string username = "Player_1234";
	int32_t level = 1;
	std::string chat = "Ready when you are!";
	int32_t difficulty = 2;
	int32_t score = 15230;
	int64_t player_id = 1234567;
	bool connected = true;
	int64_t ice_request_id = 42;
	std::string sdp = SDP;
	bool new_room = false;
	std::string room_key = "AB12CD";
	// Holds the same text as username but is a separate field: this one names the lobby row and
	// feeds bare_player_change, while username only goes into the authentication pair.
	std::string row_name = "Player_1234";
	int32_t character_id = 3;
	bool is_owner = true;
	bool is_ready = true;
	flatsync::GameRoomPlayerRequestChange change = flatsync::GameRoomPlayerRequestChange_Ready;
};

// The instance is built on the first call and shared by both sides of each pair, so editing a
// field changes the two messages together. Handing out a reference to a mutable object is part of
// what stops the compiler treating the fields as constants.
Values &values() {
	static Values instance;
	return instance;
}

// A stand-in engine with one lobby row of the project's scene, for the whole
// run.
struct Lobby {
	// Declared before row and so constructed before the constructor body runs, which needs the
	// engine in place to register a class and load a scene.
	standin::EngineHost host;
	// A plain pointer that this struct never deletes. It cannot be null once construction has
	// succeeded, because the constructor throws instead.
	LobbyPlayer *row = nullptr;

	Lobby() {
		// Registration comes before the scene is instantiated, since the engine can only create
		// the scene's root as a LobbyPlayer when it knows that class. Otherwise the cast below
		// yields null.
		godot::ClassDB::register_class<LobbyPlayer>();
		standin::set_resource_dir(QV_PROJECT_DIR);
		const godot::Ref<godot::PackedScene> scene =
				godot::ResourceLoader::get_singleton()->load("res://screen_ui/lobby_screen/lobby_player.tscn");
		// Two failures end in the same null here: a scene that did not load, and a root node of
		// another class. The check that follows turns both into one exception.
		row = scene.is_valid() ? godot::Object::cast_to<LobbyPlayer>(scene->instantiate()) : nullptr;
		if (row == nullptr) {
			throw std::runtime_error("no lobby row scene");
		}
		// The row joins the tree before its values are set. In Godot a node's ready step runs on
		// entering the tree, so values set earlier could meet children that are not ready yet, or
		// be overwritten by that step.
		host.tree()->get_root()->add_child(row);
		const Values &v = values();
		// These are the fields that bare_player_change writes directly, so the two sides of that
		// pair describe the same player. A value added to one side has to be added to the other.
		row->set_player_id(v.player_id);
		row->set_player_name(godot::String::utf8(v.row_name.c_str()));
		row->set_player_level(v.level);
		row->set_is_lobby_owner(v.is_owner);
		row->set_character_id(v.character_id);
		row->set_is_ready(v.is_ready);
	}
};

// The engine starts on the first call, and the only caller is BM_SyncRequest_PlayerStateChange; a
// run that filters it out never builds the engine. The library may call a benchmark function
// several times while it settles on an iteration count, and the static keeps the set-up to one
// time.
Lobby &lobby() {
	static Lobby instance;
	return instance;
}

// The request is built by the caller before the loop, so only serialise() is timed, not
// construction. Callers pass a temporary, which is fine because it lives until the end of the full
// call expression.
void serialise_ours(benchmark::State &r_state, const SyncEvent &p_request) {
	// 1024 is only the starting size: the builder grows when a message needs more and keeps the
	// larger buffer afterwards.
	flatbuffers::FlatBufferBuilder builder(1024);
	for (auto _ : r_state) {
		// Clear() drops the content but keeps the allocated memory, so after the first pass an
		// iteration does not pay for a new buffer.
		builder.Clear();
		std::string_view bytes = p_request.serialise(builder);
		// Marks the pointer and length as used, while ClobberMemory() makes the compiler assume
		// the buffer is read. Without the two, the writes could be dropped as dead.
		benchmark::DoNotOptimize(bytes);
		benchmark::ClobberMemory();
	}
}

// Same loop as serialise_ours, with a writer function in place of the request object. p_write has
// to finish the buffer, because GetBufferPointer() asserts on an unfinished one.
template <typename F>
void serialise_bare(benchmark::State &r_state, F p_write) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const Values &v = values();
	for (auto _ : r_state) {
		// Without this, each message would be added to the ones before it and the buffer would
		// grow for the whole run.
		builder.Clear();
		p_write(builder, v);
		// Pointer and size together match the string_view that the other loop keeps alive, so both
		// loops carry a similar overhead.
		auto bytes = std::make_pair(builder.GetBufferPointer(), builder.GetSize());
		benchmark::DoNotOptimize(bytes);
		benchmark::ClobberMemory();
	}
}

// Wraps an already written member in the root message. FlatBuffers does not allow one table to be
// started inside another, so p_member must be complete before the root builder opens; passing it
// as an argument ensures that. Nothing ties T to p_type, so a mismatched pair compiles and yields
// a message whose type tag is wrong for its content.
template <typename T>
void finish(flatbuffers::FlatBufferBuilder &r_builder, flatsync::SYNC_MESSAGE_TYPE p_type, flatbuffers::Offset<T> p_member) {
	flatsync::SyncMessageBuilder root(r_builder);
	// Fields are placed in the order they are added, so swapping these two calls would change the
	// byte layout of the message.
	root.add_message_type(p_type);
	root.add_message(p_member.Union());
	r_builder.Finish(root.Finish());
}

using Builder = flatbuffers::FlatBufferBuilder;

// noinline keeps each writer a real call that loads its values through the reference. The string
// is created in its own statement, before the table that points to it, as FlatBuffers requires.
[[gnu::noinline]] void bare_authentication(Builder &b, const Values &v) {
	const auto username = b.CreateString(v.username);
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER, flatsync::CreateAuthenticatePlayerRequest(b, username, v.level));
}
[[gnu::noinline]] void bare_chat(Builder &b, const Values &v) {
	const auto message = b.CreateString(v.chat);
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE, flatsync::CreateChatMessageRequest(b, message));
}
[[gnu::noinline]] void bare_difficulty(Builder &b, const Values &v) {
	// The union member is a struct here, not a table: CreateStruct copies its fixed layout into
	// the buffer, without a vtable. The same goes for the game-over and ICE status writers.
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED, b.CreateStruct(flatsync::DifficultyChangedRequest(v.difficulty)));
}
[[gnu::noinline]] void bare_game_over(Builder &b, const Values &v) {
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER, b.CreateStruct(flatsync::GameOverRequest(v.score)));
}
[[gnu::noinline]] void bare_ice_status(Builder &b, const Values &v) {
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS,
			b.CreateStruct(flatsync::IceConnectionStatusRequest(v.player_id, v.connected, v.ice_request_id)));
}
[[gnu::noinline]] void bare_ice_sdp(Builder &b, const Values &v) {
	const auto sdp = b.CreateString(v.sdp);
	// Built from the inside out: string, then the stream table holding it, then the request
	// holding the stream. The literal true below matches the first argument in
	// BM_SyncRequest_IceSDP.
	const auto stream = flatsync::CreateIceStream(b, v.player_id, sdp);
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING, flatsync::CreateIceSdpRequest(b, true, stream, v.ice_request_id));
}
[[gnu::noinline]] void bare_join(Builder &b, const Values &v) {
	const auto room_key = b.CreateString(v.room_key);
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM, flatsync::CreateJoinGameRoomRequest(b, v.new_room, room_key));
}
[[gnu::noinline]] void bare_leave(Builder &b, const Values &) {
	// The request has no fields set, yet an empty table is still written, because the union needs
	// an offset to point to.
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM, flatsync::CreateLeaveGameRoomRequest(b));
}
[[gnu::noinline]] void bare_play_again(Builder &b, const Values &) {
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN, flatsync::CreatePlayAgainRequest(b));
}
[[gnu::noinline]] void bare_start_game(Builder &b, const Values &) {
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME, flatsync::CreateStartGameRequest(b));
}
// From plain values: the difference to ours is what reading the row costs.
[[gnu::noinline]] void bare_player_change(Builder &b, const Values &v) {
	const auto name = b.CreateString(v.row_name);
	const auto player = flatsync::CreateLobbyPlayer(b, v.player_id, name, v.level, v.is_owner, v.character_id, v.is_ready);
	finish(b, flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE,
			flatsync::CreateGameRoomPlayerStateChangeRequest(b, player, v.change));
}

void BM_SyncRequest_Authentication(benchmark::State &r_state) {
	serialise_ours(r_state, AuthenticationRequest(std::string(values().username), values().level));
}
void BM_SyncRequest_Authentication_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_authentication);
}
void BM_SyncRequest_ChatMessage(benchmark::State &r_state) {
	serialise_ours(r_state, ChatMessageRequest(values().chat));
}
void BM_SyncRequest_ChatMessage_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_chat);
}
void BM_SyncRequest_GameDifficultyChanged(benchmark::State &r_state) {
	serialise_ours(r_state, GameDifficultyChangedRequest(values().difficulty));
}
void BM_SyncRequest_GameDifficultyChanged_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_difficulty);
}
void BM_SyncRequest_GameOver(benchmark::State &r_state) {
	serialise_ours(r_state, GameOverRequest(values().score));
}
void BM_SyncRequest_GameOver_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_game_over);
}
void BM_SyncRequest_IceConnectionStatus(benchmark::State &r_state) {
	const Values &v = values();
	serialise_ours(r_state, IceConnectionStatus(v.player_id, v.connected, v.ice_request_id));
}
void BM_SyncRequest_IceConnectionStatus_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_ice_status);
}
void BM_SyncRequest_IceSDP(benchmark::State &r_state) {
	const Values &v = values();
	// The SDP is copied once, before timing starts.
	serialise_ours(r_state, IceSDPRequest(true, std::string(v.sdp), v.player_id, v.ice_request_id));
}
void BM_SyncRequest_IceSDP_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_ice_sdp);
}
void BM_SyncRequest_JoinGameRoom(benchmark::State &r_state) {
	serialise_ours(r_state, JoinGameRoomRequest(values().new_room, values().room_key));
}
void BM_SyncRequest_JoinGameRoom_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_join);
}
void BM_SyncRequest_LeaveGameRoom(benchmark::State &r_state) {
	serialise_ours(r_state, LeaveGameRoomRequest());
}
void BM_SyncRequest_LeaveGameRoom_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_leave);
}
void BM_SyncRequest_PlayAgain(benchmark::State &r_state) {
	serialise_ours(r_state, PlayAgainRequest());
}
void BM_SyncRequest_PlayAgain_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_play_again);
}
void BM_SyncRequest_PlayerStateChange(benchmark::State &r_state) {
	// lobby() is evaluated as an argument, so starting the engine and loading the scene happen
	// before the timed loop.
	serialise_ours(r_state, PlayerStateChangeRequest(lobby().row, values().change));
}
void BM_SyncRequest_PlayerStateChange_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_player_change);
}
void BM_SyncRequest_StartGame(benchmark::State &r_state) {
	serialise_ours(r_state, StartGameRequest());
}
void BM_SyncRequest_StartGame_Bare(benchmark::State &r_state) {
	serialise_bare(r_state, bare_start_game);
}

} // namespace

// Benchmarks run in the order they are registered, so each _Bare result prints right below its
// counterpart. Keep a new pair adjacent.
BENCHMARK(BM_SyncRequest_Authentication);
BENCHMARK(BM_SyncRequest_Authentication_Bare);
BENCHMARK(BM_SyncRequest_ChatMessage);
BENCHMARK(BM_SyncRequest_ChatMessage_Bare);
BENCHMARK(BM_SyncRequest_GameDifficultyChanged);
BENCHMARK(BM_SyncRequest_GameDifficultyChanged_Bare);
BENCHMARK(BM_SyncRequest_GameOver);
BENCHMARK(BM_SyncRequest_GameOver_Bare);
BENCHMARK(BM_SyncRequest_IceConnectionStatus);
BENCHMARK(BM_SyncRequest_IceConnectionStatus_Bare);
BENCHMARK(BM_SyncRequest_IceSDP);
BENCHMARK(BM_SyncRequest_IceSDP_Bare);
BENCHMARK(BM_SyncRequest_JoinGameRoom);
BENCHMARK(BM_SyncRequest_JoinGameRoom_Bare);
BENCHMARK(BM_SyncRequest_LeaveGameRoom);
BENCHMARK(BM_SyncRequest_LeaveGameRoom_Bare);
BENCHMARK(BM_SyncRequest_PlayAgain);
BENCHMARK(BM_SyncRequest_PlayAgain_Bare);
BENCHMARK(BM_SyncRequest_PlayerStateChange);
BENCHMARK(BM_SyncRequest_PlayerStateChange_Bare);
BENCHMARK(BM_SyncRequest_StartGame);
BENCHMARK(BM_SyncRequest_StartGame_Bare);

BENCHMARK_MAIN();
