/*
 * Routes verified messages to request handlers, keeps the players and rooms in maps, and hands the
 * FlatBuffers answers to outbox_. A connection maps to a player id, the player names its room by
 * key, and the room lists its players by id, so a move between rooms has to update both sides.
 * received() settles the message type and the authentication before a request handler runs.
 * Leaving comes before create_room or negotiate_join, because create_room overwrites the player's
 * room_key without touching the old room. Announcements are built from the state at that moment,
 * so changing the state before or after building one alters what clients read.
 */
#include "sync_service/sync_lobby.hpp"

#include "sync_lobby_player.hpp"

#include "flatsync_finish.hpp"

#include <algorithm>

namespace qv_sync_service {

namespace {

using qv_flatsync::finish;
using qv_flatsync::finish_struct;

// Multiplies the number in 32-bit unsigned arithmetic, which wraps, and writes the remainder as
// six base-26 digits with 'A' as 0. Number 1 gives 2654435761 % 308915776 = 183109553, whose
// digits 15, 10, 18, 4, 3, 3 spell "PKSEDD". create_room checks the result against the rooms that
// exist.
std::string room_key_for(std::uint32_t p_number) {
	// Six letters, different for every room of one service run.
	std::string key(6, 'A');
	std::uint32_t value = p_number * 2654435761u % 308915776u; // 26^6
	// Filled from the last letter back, since value % 26 yields the lowest digit first. Small
	// values keep leading 'A's, so the length stays six.
	for (auto it = key.rbegin(); it != key.rend(); ++it) {
		*it = static_cast<char>('A' + value % 26);
		value /= 26;
	}
	return key;
}

} // namespace

Lobby::Lobby(std::string p_sync_version, std::size_t p_room_capacity, Outbox p_outbox) :
		sync_version_(std::move(p_sync_version)), room_capacity_(p_room_capacity), outbox_(std::move(p_outbox)) {}

void Lobby::connected(ConnectionId p_connection) {
	// 0 marks a connection that has not authenticated. Player ids start at 1, so looking up 0 in
	// players_ finds nobody, which authenticated() and disconnected() rely on.
	connections_[p_connection] = 0;
	Builder builder;
	const auto version = builder.CreateString(sync_version_);
	outbox_(p_connection, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE,
								  flatsync::CreateWelcomeResponse(builder, version)));
}

void Lobby::disconnected(ConnectionId p_connection) {
	const auto it = connections_.find(p_connection);
	if (it == connections_.end()) {
		return;
	}
	const std::int64_t player_id = it->second;
	connections_.erase(it);
	const auto player = players_.find(player_id);
	if (player != players_.end()) {
		// The player must still be in players_ here: leave_room works on this reference and
		// announces the departure from its info. Erasing first would leave the reference dangling,
		// and a room that still listed the id would make players_.at throw in send_snapshot.
		leave_room(player->second);
		players_.erase(player);
	}
}

// Gives 0 for an unknown connection as well as for one that has not authenticated.
std::int64_t Lobby::player_of(ConnectionId p_connection) const {
	const auto it = connections_.find(p_connection);
	return it == connections_.end() ? 0 : it->second;
}

std::optional<PlayerInfo> Lobby::player(std::int64_t p_player_id) const {
	const auto it = players_.find(p_player_id);
	if (it == players_.end()) {
		return std::nullopt;
	}
	return it->second.info;
}

std::optional<RoomInfo> Lobby::room(const std::string &p_key) const {
	const auto it = rooms_.find(p_key);
	if (it == rooms_.end()) {
		return std::nullopt;
	}
	return it->second.info;
}

// The result is a copy, so it does not follow later changes. It is empty for an unknown player and
// for one without a room.
std::optional<RoomInfo> Lobby::room_of_player(std::int64_t p_player_id) const {
	const auto player = players_.find(p_player_id);
	if (player == players_.end() || player->second.info.room_key.empty()) {
		return std::nullopt;
	}
	return room(player->second.info.room_key);
}

void Lobby::received(ConnectionId p_connection, const flatsync::SyncMessage &p_message) {
	const auto type = p_message.message_type();
	// Handled ahead of the authentication check, as this is the request that creates the player.
	if (type == flatsync::SYNC_MESSAGE_TYPE_REQUEST_AUTHENTICATE_PLAYER) {
		on_authenticate(p_connection, p_message);
		return;
	}
	// This first switch only filters, so that a type that is no request is dropped without an
	// error answer, even before authentication. A new request type needs a case here and in the
	// switch below; with only the second it would never be reached.
	switch (type) {
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER:
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN:
			break;
		default:
			return; // not a request: ignored
	}
	Player *player = authenticated(p_connection, static_cast<std::uint8_t>(type));
	if (player == nullptr) {
		return;
	}
	switch (type) {
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM:
			on_join(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING:
			on_sdp(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS:
			on_connection_status(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM:
			on_leave(*player);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE:
			on_change(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE:
			on_chat(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED:
			on_difficulty(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME:
			on_start(*player);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_OVER:
			on_game_over(*player, p_message);
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_PLAY_AGAIN:
			on_play_again(*player);
			break;
		default:
			break;
	}
}

// Sending.

void Lobby::send(std::int64_t p_player_id, std::vector<std::uint8_t> &&p_bytes) {
	// A message to an id that is no longer in players_ is dropped silently.
	const auto it = players_.find(p_player_id);
	if (it != players_.end()) {
		outbox_(it->second.connection, std::move(p_bytes));
	}
}

void Lobby::send_to_room(const Room &p_room, const std::vector<std::uint8_t> &p_bytes, std::int64_t p_except) {
	// Only listed players are reached; those in the room's away list get nothing. The default
	// p_except of 0 matches no player id, so nobody is skipped.
	for (const std::int64_t id : p_room.info.player_ids) {
		if (id != p_except) {
			// send takes over the buffer it is given, so each receiver needs its own copy.
			send(id, std::vector<std::uint8_t>(p_bytes));
		}
	}
}

void Lobby::send_error(ConnectionId p_connection, std::uint8_t p_request_type, std::uint8_t p_validator) {
	Builder builder;
	const auto error = flatsync::CreateResponseError(builder, p_request_type, static_cast<flatsync::Validator>(p_validator));
	outbox_(p_connection, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR, error));
}

// The receiver matters beyond the address: the owner flag in the snapshot tells whether this
// receiver owns the room. Entries keep the joining order of player_ids.
void Lobby::send_snapshot(const Room &p_room, std::int64_t p_receiver, bool p_just_joined) {
	Builder builder;
	const auto key = builder.CreateString(p_room.info.key);
	std::vector<flatbuffers::Offset<flatsync::LobbyPlayer>> entries;
	// The player tables are finished before the vector and the snapshot are started, because
	// FlatBuffers does not allow building one object inside another.
	for (const std::int64_t id : p_room.info.player_ids) {
		entries.push_back(lobby_player(builder, players_.at(id).info, id == p_room.info.owner_id));
	}
	const auto players = builder.CreateVector(entries);
	const auto snapshot = flatsync::CreateGameRoomSnapshotResponse(builder, key, p_room.info.difficulty,
			p_room.info.owner_id == p_receiver, static_cast<std::uint32_t>(entries.size()), players, p_just_joined);
	send(p_receiver, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT, snapshot));
}

// Takes the owner flag from the caller, for players whose own room cannot supply it: one who has
// just left, or one described only by a request.
std::vector<std::uint8_t> Lobby::state_changed(const PlayerInfo &p_player, bool p_is_owner, std::uint8_t p_state) const {
	Builder builder;
	const auto player = lobby_player(builder, p_player, p_is_owner);
	const auto changed = flatsync::CreateGameRoomPlayerStateChangedResponse(builder, player,
			static_cast<flatsync::GameRoomPlayerState>(p_state));
	return finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED, changed);
}

std::vector<std::uint8_t> Lobby::state_changed(const Player &p_player, std::uint8_t p_state) const {
	// Ownership is looked up now, so a new owner_id has to be stored before its Owner message is
	// built.
	return state_changed(p_player.info, is_owner(p_player), p_state);
}

// Rooms.

Lobby::Player *Lobby::authenticated(ConnectionId p_connection, std::uint8_t p_request_type) {
	const std::int64_t id = player_of(p_connection);
	const auto it = players_.find(id);
	if (it == players_.end()) {
		send_error(p_connection, p_request_type, flatsync::Validator_PLAYER_AUTHENTICATED);
		return nullptr;
	}
	return &it->second;
}

Lobby::Room *Lobby::room_of(const Player &p_player) {
	// A player without a room has an empty key, which matches nothing because room keys have six
	// letters. The returned pointer stays valid while other rooms are added or erased, as std::map
	// does not move its elements.
	const auto it = rooms_.find(p_player.info.room_key);
	return it == rooms_.end() ? nullptr : &it->second;
}

bool Lobby::is_owner(const Player &p_player) const {
	const auto it = rooms_.find(p_player.info.room_key);
	return it != rooms_.end() && it->second.info.owner_id == p_player.info.player_id;
}

// Expects the player to be out of its former room already. Only the ready flag is reset; name,
// level and character go along into the new room.
Lobby::Room &Lobby::create_room(Player &p_owner) {
	std::string key;
	// The counter moves on with every try, so a key still in use is skipped and the next number is
	// tried.
	do {
		key = room_key_for(next_room_number_++);
	} while (rooms_.count(key) != 0);
	Room &room = rooms_[key];
	room.info.key = key;
	room.info.owner_id = p_owner.info.player_id;
	room.info.player_ids.push_back(p_owner.info.player_id);
	p_owner.info.room_key = key;
	p_owner.info.is_ready = false;
	return room;
}

// Works in a fixed order: the away list, a running negotiation, the player's own fields, the
// room's list, then the announcements. It does not give the player a new room; callers that need
// one call create_room afterwards.
void Lobby::leave_room(Player &p_player) {
	Room *room = room_of(p_player);
	const std::int64_t id = p_player.info.player_id;
	if (room != nullptr) {
		auto &away = room->away;
		away.erase(std::remove(away.begin(), away.end(), id), away.end());
	}
	if (room != nullptr && room->negotiation) {
		// Only the newcomer or a member of the negotiation ends it by going.
		const auto &members = room->negotiation->members;
		const bool is_newcomer = room->negotiation->newcomer == id;
		if (is_newcomer || std::find(members.begin(), members.end(), id) != members.end()) {
			// Ends the negotiation; a newcomer who goes is taken out of the room there.
			fail_negotiation(*room, id);
			// The newcomer stops here, so the steps below, including the PlayerLeave message, run
			// only for other players. A member carries on and leaves in the usual way.
			if (is_newcomer) {
				p_player.info.is_ready = false;
				return;
			}
		}
	}
	p_player.info.room_key.clear();
	p_player.info.is_ready = false;
	if (room == nullptr) {
		return;
	}
	auto &ids = room->info.player_ids;
	// Has to be read before the erase, after which a listed player and one who was away look the
	// same.
	const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
	ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
	// A room with nobody listed is kept while some of its players are still away, so that they
	// have a room to come back to.
	if (ids.empty() && room->away.empty()) {
		rooms_.erase(room->info.key);
		return;
	}
	if (!listed || ids.empty()) {
		// Away from the room's lobby: nobody there knew the player.
		return;
	}
	send_to_room(*room, state_changed(p_player.info, false, flatsync::GameRoomPlayerState_PlayerLeave));
	// The player who has been listed longest takes over. With players 3, 5, 8 and owner 3 leaving,
	// 5 and 8 first get PlayerLeave for 3, then Owner for 5. owner_id is set first so that the
	// second message shows 5 as owner.
	if (room->info.owner_id == id) {
		room->info.owner_id = ids.front();
		send_to_room(*room, state_changed(players_.at(ids.front()), flatsync::GameRoomPlayerState_Owner));
	}
}

// Requests.

void Lobby::on_authenticate(ConnectionId p_connection, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_AUTHENTICATE_PLAYER();
	// A reference into the map, so assigning the new id below also records it for the connection.
	std::int64_t &id = connections_[p_connection];
	if (id == 0) {
		id = next_player_id_++;
		Player &player = players_[id];
		player.info.player_id = id;
		player.connection = p_connection;
	}
	Player &player = players_.at(id);
	// Authenticating again overwrites name and level but keeps the id and the room. Other players
	// in the room are not told.
	if (request != nullptr) {
		player.info.name = request->username() != nullptr ? request->username()->str() : std::string();
		player.info.level = request->level();
	}
	outbox_(p_connection, finish_struct(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER,
								  flatsync::AuthenticatePlayerResponse(id)));
}

void Lobby::on_join(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_JOIN_ROOM();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM;
	const std::int64_t id = p_player.info.player_id;
	// A request without a body is treated like one for a new room.
	if (request == nullptr || request->new_room()) {
		leave_room(p_player);
		Room &room = create_room(p_player);
		send_snapshot(room, id, true);
		return;
	}
	const std::string key = request->room_key() != nullptr ? request->room_key()->str() : std::string();
	// All refusals come before leave_room, so a refused player stays in its present room.
	const auto it = rooms_.find(key);
	if (it == rooms_.end()) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_EXISTS);
		return;
	}
	Room &room = it->second;
	// Compares the player's own key, so a player away from this room's lobby whose key still names
	// it is refused too.
	if (p_player.info.room_key == key) {
		send_error(p_player.connection, type, flatsync::Validator_JOINING_UNIQUE_GAME_ROOM);
		return;
	}
	if (room.info.in_game || room.negotiation) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_IN_STATE);
		return;
	}
	// Counts listed players only. With a capacity of 4, a room listing three accepts one more and
	// a room listing four refuses.
	if (room.info.player_ids.size() >= room_capacity_) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_IS_NOT_FULL);
		return;
	}
	// This may erase the player's old room, but never the one being joined, since the keys differ;
	// the reference to it stays valid.
	leave_room(p_player);
	negotiate_join(p_player, room);
}

void Lobby::on_leave(Player &p_player) {
	leave_room(p_player);
	Room &room = create_room(p_player);
	send_snapshot(room, p_player.info.player_id, true);
}

void Lobby::on_change(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_GAME_ROOM_PLAYER_CHANGE();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE;
	Room *room = room_of(p_player);
	if (room == nullptr || request == nullptr) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IN_STATE);
		return;
	}
	const std::int64_t self = p_player.info.player_id;
	const auto *row = request->player();
	// 0 stands for a request without a player row and matches nobody in the room.
	const std::int64_t target_id = row != nullptr ? row->player_id() : 0;
	const auto &ids = room->info.player_ids;
	const bool target_in_room = std::find(ids.begin(), ids.end(), target_id) != ids.end();
	// Set only for players listed in the sender's room, so Kick and Owner cannot reach into
	// another room.
	Player *target = target_in_room ? &players_.at(target_id) : nullptr;
	// The failed answer names the target as the service holds it, or as sent.
	const auto refuse = [&](std::uint8_t p_state) {
		if (target != nullptr) {
			send(self, state_changed(*target, p_state));
			return;
		}
		PlayerInfo sent;
		sent.player_id = target_id;
		if (row != nullptr) {
			sent.name = row->name() != nullptr ? row->name()->str() : std::string();
			sent.level = row->level();
			sent.character_id = row->character_id();
			sent.is_ready = row->is_ready();
		}
		send(self, state_changed(sent, false, p_state));
	};
	const bool negotiating = room->negotiation.has_value();

	switch (request->change()) {
		case flatsync::GameRoomPlayerRequestChange_Kick: {
			// Only the owner may kick, and not itself, so the room never becomes empty here. A
			// running negotiation also blocks it: the kick edits player_ids directly, and the
			// negotiation's own member list would still hold the kicked player.
			if (!is_owner(p_player) || target == nullptr || target_id == self || room->info.in_game || negotiating) {
				refuse(flatsync::GameRoomPlayerState_KickFailed);
				return;
			}
			// Built while the target still belongs to this room. After create_room it would be
			// shown as an owner, of its new room, and as not ready.
			const auto kicked = state_changed(*target, flatsync::GameRoomPlayerState_Kick);
			auto &members = room->info.player_ids;
			// Removed before the broadcast, so that the target does not get the Kick ahead of its
			// snapshot.
			members.erase(std::remove(members.begin(), members.end(), target_id), members.end());
			send_to_room(*room, kicked);
			// The kicked player lands in a room of its own and then learns why.
			Room &own = create_room(*target);
			send_snapshot(own, target_id, true);
			send(target_id, std::vector<std::uint8_t>(kicked));
			return;
		}
		case flatsync::GameRoomPlayerRequestChange_Ready: {
			// Players set only their own ready flag; the character change below keeps the same
			// rule. Unlike Kick and Owner, both are allowed during a negotiation.
			if (row == nullptr || target_id != self || room->info.in_game) {
				refuse(flatsync::GameRoomPlayerState_ReadyFailed);
				return;
			}
			p_player.info.is_ready = row->is_ready();
			// The sender is among the receivers, so this is also its confirmation.
			send_to_room(*room, state_changed(p_player, flatsync::GameRoomPlayerState_Ready));
			return;
		}
		case flatsync::GameRoomPlayerRequestChange_Owner: {
			if (!is_owner(p_player) || target == nullptr || target_id == self || room->info.in_game || negotiating) {
				refuse(flatsync::GameRoomPlayerState_OwnerFailed);
				return;
			}
			// Stored first, because state_changed reads the owner from the room. The former owner
			// stays in the room as an ordinary player.
			room->info.owner_id = target_id;
			send_to_room(*room, state_changed(*target, flatsync::GameRoomPlayerState_Owner));
			return;
		}
		case flatsync::GameRoomPlayerRequestChange_Character: {
			if (row == nullptr || target_id != self || room->info.in_game) {
				refuse(flatsync::GameRoomPlayerState_CharacterChangedFailed);
				return;
			}
			p_player.info.character_id = row->character_id();
			send_to_room(*room, state_changed(p_player, flatsync::GameRoomPlayerState_CharacterChanged));
			return;
		}
		default:
			send_error(p_player.connection, type, flatsync::Validator_UNKNOWN);
			return;
	}
}

void Lobby::on_chat(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_CHAT_MESSAGE();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE;
	Room *room = room_of(p_player);
	if (room == nullptr) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IN_STATE);
		return;
	}
	const auto *text = request != nullptr ? request->message() : nullptr;
	// The limit counts bytes, not characters: 512 bytes pass and 513 are refused, so text with
	// multi-byte characters reaches it sooner. There is no check for a running game, so chat works
	// then too.
	if (text == nullptr || text->size() == 0 || text->size() > MAX_CHAT_MESSAGE_BYTES) {
		send_error(p_player.connection, type, flatsync::Validator_VALID_CHAT_MESSAGE);
		return;
	}
	Builder builder;
	const auto message = flatsync::CreateChatMessageResponse(builder, p_player.info.player_id,
			builder.CreateString(text->string_view()));
	send_to_room(*room, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE, message));
}

void Lobby::on_difficulty(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_DIFFICULTY_CHANGED();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED;
	Room *room = room_of(p_player);
	// The room's state is checked before ownership, so during a game even the owner gets the state
	// error.
	if (room == nullptr || room->info.in_game || request == nullptr) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_IN_STATE);
		return;
	}
	if (!is_owner(p_player)) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IS_A_LOBBY_OWNER);
		return;
	}
	const std::int32_t difficulty = request->difficulty();
	// Valid values are 0, 1 and 2. Anything else is refused before the room changes.
	if (difficulty < 0 || difficulty > 2) {
		send_error(p_player.connection, type, flatsync::Validator_UNKNOWN);
		return;
	}
	room->info.difficulty = difficulty;
	// The owner receives this as well, as the answer to its request.
	send_to_room(*room, finish_struct(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED,
								 flatsync::DifficultyChangedResponse(difficulty)));
}

} // namespace qv_sync_service
