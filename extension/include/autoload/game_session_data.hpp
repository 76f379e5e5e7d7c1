#pragma once

#include "autoload/game_player.hpp"

#include <godot_cpp/classes/node.hpp>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>

// The state of the current session, kept across screens at
// /root/GameSessionData. Used on the main thread, except is_playing_online,
// which the sync coordinator's threads read too.
class GameSessionData : public godot::Node {
	GDCLASS(GameSessionData, godot::Node)

public:
	enum REASON_FINISHED : int32_t {
		REASON_CONNECTION_LOST = 0,
		REASON_HOST_DISCONNECTED = 1,
		REASON_TIME_OVER = 2,
	};

private:
	int32_t game_score_ = 0;
	REASON_FINISHED reason_for_game_finishing_ = REASON_TIME_OVER;
	int32_t difficulty_ = 1;
	int64_t local_player_id_ = 0;
	std::unordered_map<int64_t, GamePlayer> players_;
	bool is_lobby_owner_ = false;
	bool play_again_ = false;
	// Mirrors players_.size() for readers on other threads; written on the main
	// thread with every change of the map.
	std::atomic<size_t> player_count_{ 0 };

protected:
	static void _bind_methods();

public:
	GameSessionData() = default;
	~GameSessionData() override = default;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// Resets everything but the play-again flag.
	void clear();

	int32_t get_game_score() const { return game_score_; }
	void set_game_score(int32_t p_score) { game_score_ = p_score; }

	void set_reason_for_game_finishing(REASON_FINISHED p_reason) { reason_for_game_finishing_ = p_reason; }
	REASON_FINISHED get_reason_for_game_finishing() const { return reason_for_game_finishing_; }
	std::string_view get_reason_for_game_finishing_str() const;

	int32_t get_difficulty() const { return difficulty_; }
	void set_difficulty(int32_t p_difficulty) { difficulty_ = p_difficulty; }

	int64_t get_local_player_id() const { return local_player_id_; }
	void set_local_player_id(int64_t p_player_id) { local_player_id_ = p_player_id; }

	// Keeps the first record stored for an id.
	void add_player(GamePlayer &p_player);
	const std::unordered_map<int64_t, GamePlayer> &get_players() const { return players_; }
	// More than one player; safe to call from any thread.
	bool is_playing_online() const { return player_count_.load(std::memory_order_acquire) > 1; }
	// The first stored player, in the map's order, with the lobby-owner flag; 0
	// when there is none.
	int64_t get_lobby_owner_id() const;

	bool is_lobby_owner() const { return is_lobby_owner_; }
	void set_is_lobby_owner(bool p_is_lobby_owner) { is_lobby_owner_ = p_is_lobby_owner; }

	void set_play_again(bool p_play_again) { play_again_ = p_play_again; }
	// Returns the play-again flag and clears it.
	bool reset_play_again();
};
