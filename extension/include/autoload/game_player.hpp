#pragma once

#include <fmt/ostream.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace flatsync {
struct GamePlayer;
} // namespace flatsync

class LobbyPlayer;

// One participant of a game.
class GamePlayer {
	int64_t player_id_ = 0;
	std::string username_;
	int32_t level_ = 1;
	bool is_lobby_owner_ = true;
	int32_t character_id_ = 0;
	int32_t spawn_index_ = 0;

public:
	GamePlayer() = default;
	GamePlayer(int64_t p_player_id, std::string p_username, int32_t p_level, bool p_is_lobby_owner,
			int32_t p_character_id, int32_t p_spawn_index) :
			player_id_(p_player_id),
			username_(std::move(p_username)),
			level_(p_level),
			is_lobby_owner_(p_is_lobby_owner),
			character_id_(p_character_id),
			spawn_index_(p_spawn_index) {}

	// From the Sync service's player record; an absent field takes the
	// record's default (0, false, the empty name), not this class's.
	static GamePlayer from(const flatsync::GamePlayer *p_player);
	// From a lobby row; spawn index 0.
	static GamePlayer from(const LobbyPlayer *p_player);

	int64_t get_player_id() const { return player_id_; }
	const std::string &get_username() const { return username_; }
	int32_t get_level() const { return level_; }
	bool is_lobby_owner() const { return is_lobby_owner_; }
	int32_t get_character_id() const { return character_id_; }
	int32_t get_spawn_index() const { return spawn_index_; }

	friend std::ostream &operator<<(std::ostream &p_out, const GamePlayer &p_player);
};

template <>
struct fmt::formatter<GamePlayer> : fmt::ostream_formatter {};
