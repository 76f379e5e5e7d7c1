// The ICE negotiation the service leads when a newcomer joins a room: the
// newcomer's stream list, the descriptions relayed between each pair, their
// connection reports, and the room's announcement once every pair is
// connected, or the newcomer's failure.
#include "sync_service/sync_lobby.hpp"

#include "sync_lobby_player.hpp"

#include "flatsync_finish.hpp"

#include <algorithm>

namespace qv_sync_service {

using qv_flatsync::finish;

// The caller makes sure that no negotiation is running, since the one built here replaces the
// room's, and that the player is not in player_ids. At least one member must be there: without
// members, is_party accepts no pair and no connection report could complete the join.
void Lobby::negotiate_join(Player &p_player, Room &p_room) {
	Room &room = p_room;
	const std::int64_t id = p_player.info.player_id;
	const std::string key = room.info.key;
	Negotiation negotiation;
	negotiation.newcomer = id;
	// Each attempt takes a fresh id. on_sdp and on_connection_status compare it, so a late message
	// from an earlier attempt is refused instead of counting towards this one.
	negotiation.ice_request_id = next_ice_request_id_++;
	// Copied before the newcomer is appended below, so members holds just the players it has to
	// connect with.
	negotiation.members = room.info.player_ids;
	room.info.joining_player_id = id;
	room.info.ice_request_id = negotiation.ice_request_id;

	{
		// This announcement is sent while player_ids still lists the old members alone.
		Builder builder;
		const auto newcomer = lobby_player(builder, p_player.info, false);
		const auto message = flatsync::CreatePlayerIsAboutToJoinResponse(builder, newcomer, negotiation.ice_request_id);
		send_to_room(room, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN, message));
	}
	room.info.player_ids.push_back(id);
	p_player.info.room_key = key;
	p_player.info.is_ready = false;
	// The newcomer's snapshot comes before its stream list: the snapshot drops
	// every stream the newcomer had.
	send_snapshot(room, id, true);
	{
		Builder builder;
		const auto ids = builder.CreateVector(negotiation.members);
		const auto message = flatsync::CreateCreateICEStreamsResponse(builder, ids, negotiation.ice_request_id);
		send(id, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS, message));
	}
	// Stored last because the move empties the local object, whose members and request id the
	// messages above still read.
	room.negotiation = std::move(negotiation);
}

namespace {

// Whether the pair (reporter, remote) belongs to the negotiation.
template <typename N>
bool is_party(const N &p_negotiation, std::int64_t p_reporter, std::int64_t p_remote) {
	// One side has to be the newcomer and the other a member. With newcomer 3 and members {1, 2},
	// the pairs (3, 1) and (1, 3) pass; (1, 2) fails for want of the newcomer, and (3, 3) because
	// 3 is not in members.
	const auto &members = p_negotiation.members;
	const auto is_member = [&](std::int64_t p_id) { return std::find(members.begin(), members.end(), p_id) != members.end(); };
	return (p_reporter == p_negotiation.newcomer && is_member(p_remote)) ||
			(p_remote == p_negotiation.newcomer && is_member(p_reporter));
}

} // namespace

// Relays a description to the other side of a pair. The request's stream names the recipient and
// the relayed one names the sender: when 3 sends a stream for player 1, player 1 receives a stream
// for player 3.
void Lobby::on_sdp(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *request = p_message.message_as_REQUEST_ICE_SDP_STRING();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_SDP_STRING;
	Room *room = room_of(p_player);
	if (room == nullptr || !room->negotiation || request == nullptr) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IN_STATE);
		return;
	}
	Negotiation &negotiation = *room->negotiation;
	if (request->ice_request_id() != negotiation.ice_request_id) {
		send_error(p_player.connection, type, flatsync::Validator_ICE_UID_MATCHES);
		return;
	}
	const std::int64_t self = p_player.info.player_id;
	const auto *stream = request->stream();
	const std::int64_t remote = stream != nullptr ? stream->player_id() : 0;
	if (stream == nullptr || !is_party(negotiation, self, remote)) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_PLAYER_WANTS_TO_JOIN);
		return;
	}
	const auto *sdp = stream->sdp();
	// One pair without a usable description ends the whole join, not just that pair.
	if (!request->success() || sdp == nullptr || sdp->size() == 0) {
		// The cause is the old member of the pair, whichever side reports: 3 reporting on 1 and 1
		// reporting on 3 both give 1 when 3 is the newcomer. The call resets the optional behind
		// the negotiation reference, so the reference must not be used afterwards.
		fail_negotiation(*room, self == negotiation.newcomer ? remote : self);
		return;
	}
	Builder builder;
	const auto relayed = flatsync::CreateIceStream(builder, self, builder.CreateString(sdp->string_view()));
	const auto streams = builder.CreateVector(&relayed, 1);
	const auto message = flatsync::CreateIceConnectPlayersResponse(builder, streams, negotiation.ice_request_id);
	send(remote, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS, message));
}

void Lobby::on_connection_status(Player &p_player, const flatsync::SyncMessage &p_message) {
	const auto *report = p_message.message_as_REQUEST_ICE_CONNECTION_STATUS();
	const std::uint8_t type = flatsync::SYNC_MESSAGE_TYPE_REQUEST_ICE_CONNECTION_STATUS;
	Room *room = room_of(p_player);
	if (room == nullptr || !room->negotiation || report == nullptr) {
		send_error(p_player.connection, type, flatsync::Validator_PLAYER_IN_STATE);
		return;
	}
	Negotiation &negotiation = *room->negotiation;
	if (report->ice_request_id() != negotiation.ice_request_id) {
		send_error(p_player.connection, type, flatsync::Validator_ICE_UID_MATCHES);
		return;
	}
	const std::int64_t self = p_player.info.player_id;
	const std::int64_t remote = report->player_id();
	if (!is_party(negotiation, self, remote)) {
		send_error(p_player.connection, type, flatsync::Validator_GAME_ROOM_PLAYER_WANTS_TO_JOIN);
		return;
	}
	if (!report->connected()) {
		fail_negotiation(*room, self == negotiation.newcomer ? remote : self);
		return;
	}
	// Pairs are ordered, so both sides have to report. With members {1, 2} and newcomer 3, the
	// join completes at four entries: (3, 1), (1, 3), (3, 2) and (2, 3).
	negotiation.connected.emplace(self, remote);
	if (negotiation.connected.size() < 2 * negotiation.members.size()) {
		return;
	}
	// Copied out first, because the reset destroys the object that negotiation refers to.
	const std::int64_t newcomer = negotiation.newcomer;
	room->negotiation.reset();
	room->info.joining_player_id = 0;
	room->info.ice_request_id = 0;
	send_to_room(*room, state_changed(players_.at(newcomer), flatsync::GameRoomPlayerState_PlayerJoined));
}

// Undoes what negotiate_join did to the room. It needs a negotiation in place, as it dereferences
// the optional unchecked, and works on a copy so that the room's state can be cleared first. A
// p_cause equal to the newcomer's id means the newcomer itself is leaving.
void Lobby::fail_negotiation(Room &p_room, std::int64_t p_cause) {
	const Negotiation negotiation = *p_room.negotiation;
	p_room.negotiation.reset();
	p_room.info.joining_player_id = 0;
	p_room.info.ice_request_id = 0;
	Player &newcomer = players_.at(negotiation.newcomer);

	Builder builder;
	const auto failed = lobby_player(builder, newcomer.info, false);
	// The cause may no longer be among the players; its entry then carries the id and default
	// values.
	const auto cause_it = players_.find(p_cause);
	const auto cause = cause_it != players_.end()
			? lobby_player(builder, cause_it->second.info, p_room.info.owner_id == p_cause)
			: flatsync::CreateLobbyPlayer(builder, p_cause);
	const auto key = builder.CreateString(p_room.info.key);
	const auto message = flatsync::CreateIcePlayerFailedToJoinGameRoomResponse(builder, failed, cause, key, 0);
	send_to_room(p_room, finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM, message));

	auto &ids = p_room.info.player_ids;
	// Removed after the failure message is sent, so player_ids still lists the newcomer during
	// that send.
	ids.erase(std::remove(ids.begin(), ids.end(), newcomer.info.player_id), ids.end());
	newcomer.info.room_key.clear();
	// The newcomer goes on in a room of its own, unless it is the one leaving.
	if (p_cause != newcomer.info.player_id) {
		Room &own = create_room(newcomer);
		send_snapshot(own, newcomer.info.player_id, false);
	}
}

} // namespace qv_sync_service
