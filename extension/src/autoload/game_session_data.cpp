/*
 * Holds the state of one game session, from score and difficulty to the players keyed by id, with
 * the player count kept in a separate atomic.
 */
#include "autoload/game_session_data.hpp"

void GameSessionData::_bind_methods() {}

void GameSessionData::_process(double) {}
void GameSessionData::_physics_process(double) {}
void GameSessionData::_enter_tree() {}
void GameSessionData::_exit_tree() {}

void GameSessionData::_ready() {
	set_process(false);
	set_physics_process(false);
	set_process_input(false);
}

void GameSessionData::clear() {
	game_score_ = 0;
	reason_for_game_finishing_ = REASON_TIME_OVER;
	difficulty_ = 1;
	local_player_id_ = 0;
	is_lobby_owner_ = false;
	players_.clear();
	// Every change to the players must be followed by this store, as the count is not derived from
	// the map.
	player_count_.store(0, std::memory_order_release);
}

std::string_view GameSessionData::get_reason_for_game_finishing_str() const {
	switch (reason_for_game_finishing_) {
		case REASON_CONNECTION_LOST:
			return "Internet connection lost";
		case REASON_HOST_DISCONNECTED:
			return "The game host disconnected";
		case REASON_TIME_OVER:
			return "Time over";
	}
	return "Unknown";
}

// The first entry for an id stays: adding player 7 twice leaves the first record and a count of 1.
void GameSessionData::add_player(GamePlayer &p_player) {
	players_.try_emplace(p_player.get_player_id(), p_player);
	player_count_.store(players_.size(), std::memory_order_release);
}

// 0 means that no player is marked as owner.
int64_t GameSessionData::get_lobby_owner_id() const {
	for (const auto &[player_id, player] : players_) {
		if (player.is_lobby_owner()) {
			return player_id;
		}
	}
	return 0;
}

// Reads and clears the flag in one call, so a request is acted on once.
bool GameSessionData::reset_play_again() {
	const bool play_again = play_again_;
	play_again_ = false;
	return play_again;
}
