#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace flatsync {
struct SyncMessage;
}

namespace qv_sync_service {

using ConnectionId = std::uint64_t;

// One player as the service holds it.
struct PlayerInfo {
	std::int64_t player_id = 0;
	std::string name;
	std::int32_t level = 0;
	std::int32_t character_id = 0;
	bool is_ready = false;
	std::string room_key; // empty outside any room
};

// One room as the service holds it. Players are in joining order.
struct RoomInfo {
	std::string key;
	std::int64_t owner_id = 0;
	std::int32_t difficulty = 0;
	bool in_game = false;
	std::vector<std::int64_t> player_ids;
	// The newcomer whose ICE negotiation runs, 0 when none does.
	std::int64_t joining_player_id = 0;
	std::int64_t ice_request_id = 0;
};

// The Sync service's rooms and players, without any transport: it is fed the
// verified messages of each connection and answers through the outbox. Not
// thread-safe; the service calls it on its own thread.
//
// What it does, message by message (type numbers in brackets):
//  - a new connection gets the welcome [1];
//  - authentication [2] is answered with the player's id [3] (the same id when
//    the connection authenticates again);
//  - a join [4] of a new room, a leave [12] and a play again [23] outside a room
//    make a room owned by the player; every join, leave and play again is
//    answered with a snapshot [7] with just_joined set;
//  - after a game (the owner's game over [21], or the first play again while
//    the room is still in game) the players are away from the room's lobby:
//    the first to play again has the room to itself (its owner now), and
//    every later one comes back through the newcomer's negotiation below, for
//    the lobby drops its streams when it opens;
//  - a join of an existing room starts the newcomer's ICE negotiation: each
//    member gets [5], the newcomer its snapshot [7] and then [8]; each
//    description [9] is relayed to the other side as [10]; once both sides of
//    every pair have reported connected [11], the room gets PlayerJoined [14];
//    a failure on either side gives the room [6] and the newcomer a room of its
//    own (its snapshot [7] without just_joined);
//  - change requests [13] are answered to the room with [14] in the matching
//    state, or to the sender in the failed state; a kicked player is moved to
//    a room of its own (snapshot first, then its Kick [14]);
//  - chat [15] goes to the whole room as [16]; a difficulty change [17] as [18];
//    the owner's start [19] as [20]; the owner's game over [21] reaches the
//    others as [22];
//  - refused requests are answered with [24].
// A player who leaves or disconnects is announced as PlayerLeave [14]; when
// the owner goes, the next player becomes the owner (Owner [14]).
class Lobby {
public:
	using Outbox = std::function<void(ConnectionId, std::vector<std::uint8_t> &&)>;

	static constexpr std::size_t MAX_CHAT_MESSAGE_BYTES = 512;

	Lobby(std::string p_sync_version, std::size_t p_room_capacity, Outbox p_outbox);

	void connected(ConnectionId p_connection);
	void received(ConnectionId p_connection, const flatsync::SyncMessage &p_message);
	void disconnected(ConnectionId p_connection);

	// 0 before the connection authenticated.
	std::int64_t player_of(ConnectionId p_connection) const;
	std::optional<PlayerInfo> player(std::int64_t p_player_id) const;
	std::optional<RoomInfo> room(const std::string &p_key) const;
	std::optional<RoomInfo> room_of_player(std::int64_t p_player_id) const;

private:
	struct Player {
		PlayerInfo info;
		ConnectionId connection = 0;
	};
	struct Negotiation {
		std::int64_t newcomer = 0;
		std::int64_t ice_request_id = 0;
		std::vector<std::int64_t> members;
		// (reporter, remote) pairs reported connected.
		std::set<std::pair<std::int64_t, std::int64_t>> connected;
	};
	struct Room {
		RoomInfo info;
		std::optional<Negotiation> negotiation;
		// Players of the room's last game who have not come back to its lobby
		// (they are on their game-over screens). The room lists only those
		// back; each of the others comes back through a negotiation.
		std::vector<std::int64_t> away;
	};

	std::string sync_version_;
	std::size_t room_capacity_;
	Outbox outbox_;
	std::map<ConnectionId, std::int64_t> connections_;
	std::map<std::int64_t, Player> players_;
	std::map<std::string, Room> rooms_;
	std::int64_t next_player_id_ = 1;
	std::int64_t next_ice_request_id_ = 1;
	std::uint32_t next_room_number_ = 1;

	void send(std::int64_t p_player_id, std::vector<std::uint8_t> &&p_bytes);
	void send_to_room(const Room &p_room, const std::vector<std::uint8_t> &p_bytes, std::int64_t p_except = 0);
	void send_error(ConnectionId p_connection, std::uint8_t p_request_type, std::uint8_t p_validator);
	void send_snapshot(const Room &p_room, std::int64_t p_receiver, bool p_just_joined);

	Player *authenticated(ConnectionId p_connection, std::uint8_t p_request_type);
	Room *room_of(const Player &p_player);
	Room &create_room(Player &p_owner);
	// Takes the player out of its room, announcing it to those who stay.
	void leave_room(Player &p_player);
	void fail_negotiation(Room &p_room, std::int64_t p_cause);
	std::vector<std::uint8_t> state_changed(const Player &p_player, std::uint8_t p_state) const;
	std::vector<std::uint8_t> state_changed(const PlayerInfo &p_player, bool p_is_owner, std::uint8_t p_state) const;
	bool is_owner(const Player &p_player) const;

	void on_authenticate(ConnectionId p_connection, const flatsync::SyncMessage &p_message);
	void on_join(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_sdp(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_connection_status(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_leave(Player &p_player);
	void on_change(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_chat(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_difficulty(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_start(Player &p_player);
	void on_game_over(Player &p_player, const flatsync::SyncMessage &p_message);
	void on_play_again(Player &p_player);
	// The newcomer's ICE negotiation with the room's players (the room
	// admits it).
	void negotiate_join(Player &p_newcomer, Room &p_room);
	// The room back in its lobby; its players are away until they play again.
	void end_game(Room &p_room);
};

} // namespace qv_sync_service
