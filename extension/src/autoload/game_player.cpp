/*
 * Builds the plain record of a player either from a network message or from a row of the lobby
 * screen, and prints it in a readable form.
 */
#include "autoload/game_player.hpp"

// The one upward include of this area: GamePlayer::from takes the lobby's row.
#include "screen_ui/lobby_player.hpp"
#include "util/gd_string_util.hpp"

#include <flatsync_generated.h>

// The pointer must not be null. A string left out of the message reads as null and becomes an
// empty name.
GamePlayer GamePlayer::from(const flatsync::GamePlayer *p_player) {
	const flatbuffers::String *username = p_player->username();
	return GamePlayer(p_player->player_id(), username != nullptr ? username->str() : std::string(), p_player->level(),
			p_player->is_lobby_owner(), p_player->character_id(), p_player->spawn_index());
}

// The pointer must not be null here either. The spawn index is fixed at 0 and not read from the
// row.
GamePlayer GamePlayer::from(const LobbyPlayer *p_player) {
	return GamePlayer(p_player->get_player_id(), GDStringUtil::to_string(p_player->get_player_name()),
			p_player->get_level(), p_player->is_lobby_owner(), p_player->get_character_id(), 0);
}

std::ostream &operator<<(std::ostream &p_out, const GamePlayer &p_player) {
	return p_out << "GamePlayer{PlayerId=" << p_player.player_id_ << " Username='" << p_player.username_
				 << "' Level=" << p_player.level_ << " IsLobbyOwner=" << (p_player.is_lobby_owner_ ? 1 : 0)
				 << " CharacterId=" << p_player.character_id_ << " SpawnIndex=" << p_player.spawn_index_ << "}";
}
