#pragma once

#include <godot_cpp/classes/control.hpp>

namespace godot {
class Button;
} // namespace godot

class NetworkTraversalManager;
class SyncManager;
class VoiceChat;

// The main menu, and the hub every flow returns to: Play leads to the lobby,
// Settings to the settings screen and Quit ends the program. Entering it
// tears down what earlier screens left running: the Sync link, the ICE
// streams and the audio devices. Main thread only.
class HomeScreen : public godot::Control {
	GDCLASS(HomeScreen, godot::Control)

	godot::Button *play_button_ = nullptr;
	godot::Button *settings_button_ = nullptr;
	godot::Button *quit_button_ = nullptr;
	SyncManager *sync_manager_ = nullptr;
	NetworkTraversalManager *traversal_manager_ = nullptr;
	VoiceChat *voice_chat_ = nullptr;

protected:
	static void _bind_methods();

public:
	static constexpr const char *LOBBY_SCREEN = "res://screens/LobbyScreen.tscn";
	static constexpr const char *SETTINGS_SCREEN = "res://screens/settings_screen.tscn";
	static constexpr const char *BUILD_NUMBER = "587";
	static constexpr const char *QUITTING_TEXT = "Quitting...";

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	void on_play_clicked() const;
	void on_settings_clicked() const;
	void on_quit_clicked();
};
