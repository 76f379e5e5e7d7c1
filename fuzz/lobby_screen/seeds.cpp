// Writes the seed corpus into the directory given: every message the lobby
// screen handles, alone and after the service has put the player in a room
// with others, one whole visit from the welcome to the move to the game, a
// crowded room and a room naming one player twice.

#include "lobby_messages.hpp"
#include "world_datagrams.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace qv_lobby_test;

namespace {

// The id that authenticated() hands out and that ME carries. Every message about the local player
// must use this same value, or the seeds would describe a room the player is not in.
constexpr std::int64_t LOCAL = 7;
const Player ME{ LOCAL, "Me", 3, true, 0, false };
const Player GUEST{ 8, "Guest", 2, false, 1, true };
const Player NEWCOMER{ 9, "Newcomer", 1, false, 2, false };

// Authenticated, then the owner of a room with a guest.
std::vector<Bytes> in_a_room() {
	// The id is given out before the snapshot that lists it, so ME can be recognised as the local
	// player when the room arrives.
	return { authenticated(LOCAL), snapshot("ROOM1", 1, true, { ME, GUEST }, true) };
}

// One message of each kind the lobby handles, named by it.
std::vector<std::pair<std::string, Bytes>> messages() {
	std::vector<std::pair<std::string, Bytes>> out = {
		{ "welcome", welcome("20240213") },
		{ "welcome_outdated", welcome("19990101") },
		{ "authenticated", authenticated(LOCAL) },
		{ "snapshot", snapshot("ROOM2", 2, false, { GUEST, ME, NEWCOMER }, false) },
		{ "chat", chat_from(GUEST.id, "hello") },
		{ "difficulty", difficulty_changed(0) },
		{ "move_to_game", move_to_game({ { LOCAL, "Me", true, 0, 0 }, { GUEST.id, "Guest", false, 1, 1 } }, 1) },
		{ "error", error(flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME, flatsync::Validator_GAME_ROOM_EVERYONE_READY) },
		{ "about_to_join", about_to_join(NEWCOMER, 11) },
		{ "create_streams", create_streams({ LOCAL, GUEST.id }, 11) },
		{ "connect_players", connect_players({ { GUEST.id, "v=0\r\na=ice-ufrag:abcd\r\n" } }, 11) },
		{ "ice_failed", ice_failed(NEWCOMER, GUEST, "ROOM1") },
		{ "bodiless_snapshot", bodiless(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT) },
	};
	// Walking the schema's own enumeration gives each state a seed, a state added later included.
	for (const flatsync::GameRoomPlayerState state : flatsync::EnumValuesGameRoomPlayerState()) {
		// in_a_room() already seats GUEST, so only NEWCOMER can really join there; the other
		// states need someone who is listed. PlayerJoined thus becomes "player_PlayerJoined" with
		// NEWCOMER's record.
		const Player &player = state == flatsync::GameRoomPlayerState_PlayerJoined ? NEWCOMER : GUEST;
		out.emplace_back(std::string("player_") + flatsync::EnumNameGameRoomPlayerState(state), player_state(player, state));
	}
	return out;
}

// Puts the messages into one input with the framing that split_world_datagrams undoes in the fuzz
// target. A file that cannot be opened leaves the stream failed, and the result is then false.
bool write(const std::filesystem::path &p_path, const std::vector<Bytes> &p_messages) {
	std::vector<uint8_t> input;
	for (const Bytes &message : p_messages) {
		append_world_datagram(input, message);
	}
	std::ofstream file(p_path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(input.size()));
	return static_cast<bool>(file);
}

} // namespace

int main(int p_argc, char **p_argv) {
	if (p_argc != 2) {
		std::fprintf(stderr, "usage: %s <directory>\n", p_argv[0]);
		return 2;
	}
	const std::filesystem::path directory(p_argv[1]);
	std::filesystem::create_directories(directory);
	bool written = true;
	std::vector<Bytes> visit = { welcome("20240213") };
	for (const auto &[name, message] : messages()) {
		// write() stands left of && so that it runs even after an earlier failure; the other way
		// round, one failed seed would skip all that follow.
		written = write(directory / ("seed_" + name), { message }) && written;
		// Built anew for each message, so nothing piles up: "chat" gives seed_chat with one
		// message and seed_room_chat with three.
		std::vector<Bytes> after_joining = in_a_room();
		after_joining.push_back(message);
		written = write(directory / ("seed_room_" + name), after_joining) && written;
	}
	const std::vector<Bytes> room = in_a_room();
	visit.insert(visit.end(), room.begin(), room.end());
	visit.push_back(player_state(NEWCOMER, flatsync::GameRoomPlayerState_PlayerJoined));
	visit.push_back(chat_from(NEWCOMER.id, "hi"));
	visit.push_back(player_state(GUEST, flatsync::GameRoomPlayerState_Ready));
	visit.push_back(difficulty_changed(2));
	// The move comes last because the fuzz target ends its run at the switch; a message after it
	// would never be delivered.
	visit.push_back(move_to_game({ { LOCAL, "Me", true, 0, 0 }, { GUEST.id, "Guest", false, 1, 1 } }, 2));
	written = write(directory / "seed_visit", visit) && written;
	// A crowded room, then more newcomers; and one player's records twice.
	std::vector<Player> crowd = { ME };
	// Ids 100 to 139 stay clear of 7, 8 and 9: with ME the snapshot holds 41 players, and the ten
	// joins below make it 51.
	for (std::int64_t id = 100; id < 140; ++id) {
		crowd.push_back({ id, "p" + std::to_string(id), 1, false, static_cast<std::int32_t>(id % 3), id % 2 == 0 });
	}
	std::vector<Bytes> crowded = { authenticated(LOCAL), snapshot("ROOM3", 1, true, crowd, true) };
	for (std::int64_t id = 200; id < 210; ++id) {
		crowded.push_back(player_state({ id, "n" + std::to_string(id) }, flatsync::GameRoomPlayerState_PlayerJoined));
	}
	written = write(directory / "seed_crowded_room", crowded) && written;
	// Four records name two ids. The fuzz target counts distinct ids and aborts if the list shows
	// a player in two rows, so this seed starts right at that rule.
	written = write(directory / "seed_same_player_twice",
					  { authenticated(LOCAL), snapshot("ROOM4", 1, true, { ME, GUEST, GUEST, ME }, true),
							  player_state(GUEST, flatsync::GameRoomPlayerState_PlayerJoined),
							  player_state(ME, flatsync::GameRoomPlayerState_Kick) }) &&
			written;
	if (!written) {
		std::fprintf(stderr, "%s: cannot write the seeds into %s\n", p_argv[0], p_argv[1]);
		return 1;
	}
	return 0;
}
