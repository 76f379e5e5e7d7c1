// A room's game as the service holds it: the owner's start, the owner's game
// over that ends it, and the players' way back to the room's lobby with play
// again.
#include "sync_service/sync_lobby.hpp"

#include "sync_lobby_player.hpp"

#include "flatsync_finish.hpp"

#include <algorithm>

namespace qv_sync_service {

using qv_flatsync::finish;
using qv_flatsync::finish_struct;

// The checks run before anything changes, so a refused start leaves the room as it was and answers
// the requester with an error. A running negotiation blocks the start too, since its newcomer is
// already in player_ids.
void Lobby::on_start(Player &p_player) {
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME;
	Room *room = room_of(p_player);
	if (room == nullptr || room->info.in_game || room->negotiation) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_IN_STATE);
		return;
	}
	if (!is_owner(p_player)) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IS_A_LOBBY_OWNER);
		return;
	}
	// The owner gets no exception here: its own is_ready must be set as well.
	for (const std::int64_t id : room->info.player_ids) {
		if (!players_.at(id).info.is_ready) {
			send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_EVERYONE_READY);
			return;
		}
	}
	room->info.in_game = true;
	Builder builder;
	std::vector<flatbuffers::Offset<flatsync::GamePlayer>> entries;
	std::int32_t spawn_index = 0;
	// spawn_index follows the order of player_ids, whoever owns the room: ids 7, 4, 9 get 0, 1, 2.
	for (const std::int64_t id : room->info.player_ids) {
		const PlayerInfo &info = players_.at(id).info;
		entries.push_back(flatsync::CreateGamePlayer(builder, id, builder.CreateString(info.name), info.level,
				id == room->info.owner_id, info.character_id, spawn_index++));
	}
	const auto players = builder.CreateVector(entries);
	const auto message = flatsync::CreateMoveToGameScreenResponse(builder, players, room->info.difficulty);
	send_to_room(*room, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN, message));
}

void Lobby::on_game_over(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_GAME_OVER();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER;
	Room *room = room_of(p_player);
	if (room == nullptr || !room->info.in_game || request == nullptr) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_IN_STATE);
		return;
	}
	if (!is_owner(p_player)) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IS_A_LOBBY_OWNER);
		return;
	}
	end_game(*room);
	send_to_room(*room, finish_struct(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER, flatsync::GameOverResponse(request->score())),
			p_player.info.player_id);
}

// The players stay in player_ids, and the copy in away marks them as not yet back in the lobby.
// With readiness cleared, on_start refuses until they are ready again.
void Lobby::end_game(Room &p_room) {
	p_room.info.in_game = false;
	for (const std::int64_t id : p_room.info.player_ids) {
		players_.at(id).info.is_ready = false;
	}
	p_room.away = p_room.info.player_ids;
}

// Say players 1, 2 and 3 end a game, so away is {1, 2, 3}. Player 2 comes back first: player_ids
// becomes {2} and 2 owns the room. Player 1 then finds 2 back and joins it through negotiate_join,
// leaving away as {3}.
void Lobby::on_play_again(Player &p_player) {
	const std::int64_t id = p_player.info.player_id;
	Room *room = room_of(p_player);
	if (room == nullptr) {
		room = &create_room(p_player);
		send_snapshot(*room, id, true);
		return;
	}
	if (room->info.in_game) {
		// The game is over for whoever plays again.
		end_game(*room);
	}
	auto &away = room->away;
	if (std::find(away.begin(), away.end(), id) == away.end()) {
		// Already in the room's lobby.
		send_snapshot(*room, id, true);
		return;
	}
	auto &ids = room->info.player_ids;
	const bool others_back = std::any_of(ids.begin(), ids.end(), [&](std::int64_t p_id) {
		return p_id != id && std::find(away.begin(), away.end(), p_id) == away.end();
	});
	// A room holds one negotiation at a time. This check comes before away is changed, so a
	// refused player still counts as away and can ask again.
	if (others_back && room->negotiation) {
		send_error(p_player.connection, flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN, flatsync::Validator_GAME_ROOM_IN_STATE);
		return;
	}
	away.erase(std::remove(away.begin(), away.end(), id), away.end());
	p_player.info.is_ready = false;
	if (!others_back) {
		// The first one back: the room is this player's until the others come.
		ids = { id };
		room->info.owner_id = id;
		send_snapshot(*room, id, true);
		return;
	}
	// negotiate_join takes player_ids as the members to connect with and appends the newcomer
	// itself. Left in the list, the id would be there twice and be paired with itself.
	ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
	negotiate_join(p_player, *room);
}

} // namespace qv_sync_service
