#pragma once

#include <godot_cpp/classes/control.hpp>

namespace godot {
class Button;
class Label;
} // namespace godot

class GameSessionData;
class GameSyncCoordinator;
class SyncManager;

// The screen after a game: it shows the final score and why the game ended,
// reports the score to the Sync service when this player owns the lobby, and
// leads back to the lobby (play again) or to the home screen. Main thread
// only.
class GameOverScreen : public godot::Control {
	GDCLASS(GameOverScreen, godot::Control)

	SyncManager *sync_manager_ = nullptr;
	GameSessionData *session_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	godot::Label *score_label_ = nullptr;
	godot::Label *reason_label_ = nullptr;
	godot::Button *play_again_button_ = nullptr;
	godot::Button *quit_button_ = nullptr;

protected:
	static void _bind_methods();

public:
	static constexpr const char *LOBBY_SCREEN = "res://screens/LobbyScreen.tscn";
	static constexpr const char *HOME_SCREEN = "res://screens/HomeScreen.tscn";

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// Only the lobby owner's game sends the score, and only over a live link.
	void send_game_score_to_sync_server();

	void on_play_again_button_clicked() const;
	void on_quit_button_clicked() const;
};
