#include "autoload/game_player.hpp"

std::ostream &operator<<(std::ostream &p_out, const GamePlayer &p_player) {
	return p_out << "GamePlayer{PlayerId=" << p_player.player_id_ << " Username='" << p_player.username_
				 << "' Level=" << p_player.level_ << " IsLobbyOwner=" << (p_player.is_lobby_owner_ ? 1 : 0)
				 << " CharacterId=" << p_player.character_id_ << " SpawnIndex=" << p_player.spawn_index_ << "}";
}
