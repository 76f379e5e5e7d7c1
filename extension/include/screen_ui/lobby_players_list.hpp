#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/string.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>

class LobbyPlayer;

// The lobby's rows of players, one under another ROW_PITCH pixels apart in
// the child "PlayersContainer", which lays nothing out itself. Rows are named
// by their player id and found by that name. Every row signal comes out again
// as the list's signal of the same arguments, so the lobby connects once.
// Adding, removing and sorting leave the list's height alone: callers run
// update_players_container_height() after a batch. Main thread only, but for
// the player count, which may be read from any thread.
class LobbyPlayersList : public godot::Control {
	GDCLASS(LobbyPlayersList, godot::Control)

public:
	static constexpr const char *ROW_SCENE = "res://screen_ui/lobby_screen/lobby_player.tscn";
	static constexpr int32_t ROW_PITCH = 167;
	// The gap below the last row, not counted in the list's height.
	static constexpr int32_t ROW_GAP = 5;

private:
	godot::Control *players_container_ = nullptr;
	godot::Ref<godot::PackedScene> row_scene_;
	std::atomic<int32_t> player_count_ = 0;

protected:
	static void _bind_methods();

public:
	// Loads the row scene, once for the list's whole life.
	LobbyPlayersList();
	~LobbyPlayersList() override;

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	void set_loading();
	void set_online();
	// The single row of a game alone: id 0, owner, the local player.
	void set_offline(const godot::String &p_name, int32_t p_level);
	void clear_players();
	// A new row in the next slot; the caller names it with set_player_id.
	LobbyPlayer *add_lobby_player();
	void update_players_container_height();
	void lock_ui(bool p_locked);
	std::unordered_set<int64_t> get_current_players() const;
	void for_each_player(const std::function<void(LobbyPlayer *)> &p_function);
	bool has_lobby_player(int64_t p_id);
	std::optional<LobbyPlayer *> get_lobby_player(int64_t p_id);
	// Null without rows.
	LobbyPlayer *get_first_lobby_player();
	LobbyPlayer *get_or_create_lobby_player(int64_t p_id);
	// Removes the row and moves every row below it up one slot.
	void remove_lobby_player(int64_t p_id);
	void remove_lobby_players(const std::unordered_set<int64_t> &p_ids);
	// Gives the owner mark to that row alone; false when it had it already
	// or when no row shows the player (then no mark changes).
	bool make_lobby_owner(int64_t p_id);
	void disable_ownership();
	void enable_ownership(int64_t p_local_player_id);
	// Puts the rows into the lobby order; the set of slots stays as it was.
	void sort();
	bool is_everyone_ready() const;
	int32_t get_player_count() const;

	// Handlers of the rows' signals: each emits the list's signal.
	void kick_button_pressed(int64_t p_player_id);
	void ready_button_pressed(int64_t p_player_id);
	void owner_button_pressed(int64_t p_player_id);
	void on_request_change_character(int64_t p_player_id, int32_t p_character_id);
	void on_player_microphone_volume_changed(int64_t p_player_id, float p_mic_volume);
};
