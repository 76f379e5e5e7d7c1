#pragma once

#include "sync_service/sync_lobby.hpp"

#include "flatsync_generated.h"

namespace qv_sync_service {

using Builder = flatbuffers::FlatBufferBuilder;

// A player's entry in the service's messages about a room.
inline flatbuffers::Offset<flatsync::LobbyPlayer> lobby_player(Builder &p_builder, const PlayerInfo &p_player, bool p_is_owner) {
	return flatsync::CreateLobbyPlayer(p_builder, p_player.player_id, p_builder.CreateString(p_player.name), p_player.level,
			p_is_owner, p_player.character_id, p_player.is_ready);
}

} // namespace qv_sync_service
