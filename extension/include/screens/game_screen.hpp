#pragma once

#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_session_data.hpp"
#include "multiplayer/message_traffic.hpp"
#include "voice_chat/voice_packet_counts.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/packed_byte_array.hpp>
#include <godot_cpp/variant/string.hpp>

#include <flatsync_generated.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace godot {
class Label;
class Timer;
} // namespace godot

class EnemyManager;
class FallingSpearsManager;
class GameSyncCoordinator;
class GlobalSignalCarrier;
class GoldManager;
class HeartbeatManager;
class MicToggle;
class NetworkTraversalManager;
class SyncManager;
class VoiceChat;

// The screen of a running game. It wires its managers to the sync coordinator
// and the message bus, makes one soldier per player, counts the remaining
// time down in its label, shows the frame rate, follows the microphone toggle
// and the Sync service's messages, and ends the game once, whichever of the
// four ends comes first, by switching to the game-over screen. Main thread
// only.
class GameScreen : public godot::Control {
	GDCLASS(GameScreen, godot::Control)

	SyncManager *sync_manager_ = nullptr;
	NetworkTraversalManager *traversal_manager_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	GameSessionData *session_ = nullptr;
	HeartbeatManager *heartbeat_manager_ = nullptr;
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	VoiceChat *voice_chat_ = nullptr;
	godot::Label *fps_label_ = nullptr;
	godot::Label *time_remaining_label_ = nullptr;
	MicToggle *mic_toggle_ = nullptr;
	godot::Timer *game_over_timer_ = nullptr;
	EnemyManager *enemy_manager_ = nullptr;
	GoldManager *gold_manager_ = nullptr;
	FallingSpearsManager *spears_manager_ = nullptr;
	RomanSoldierManager soldier_manager_;
	std::unique_ptr<FunctionalGameMessageBus> message_bus_;
	// Set by the first end of the game: the switch to the game-over screen is
	// made once, and the Sync service's later messages find the game over.
	bool game_ending_ = false;
	// The counters as the game began, for the figures logged as it ends.
	std::chrono::steady_clock::time_point started_at_;
	MessageTraffic::Counts traffic_at_start_{};
	VoicePacketCounts voice_at_start_;

	void log_game_traffic() const;

	// Stores the reason and switches to the game-over screen, the first time.
	void end_game(GameSessionData::REASON_FINISHED p_reason);

protected:
	static void _bind_methods();

public:
	static constexpr const char *GAME_OVER_SCREEN = "res://screens/GameOverScreen.tscn";

	GameScreen();
	~GameScreen() override;

	void _enter_tree() override;
	void _ready() override;
	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _exit_tree() override;

	void register_networking_services();
	void register_game_objects_with_message_bus();
	void spawn_players();

	void sync_on_connect();
	void sync_on_error(const godot::String &p_error);
	void sync_on_message(const godot::PackedByteArray &p_message);
	void sync_on_close();
	void sync_player_disconnected(const flatsync::GameRoomPlayerStateChangedResponse *p_response);
	void sync_game_over(const flatsync::GameOverResponse *p_response);

	void on_game_over_timer_tick();
	void on_player_disconnected(int64_t p_player_id);
	void on_mic_toggled(bool p_is_enabled);

	bool is_lobby_owner() const;
	// Whether one of the ends has begun the switch to the game-over screen.
	bool is_game_ending() const { return game_ending_; }
	RomanSoldierManager &get_soldier_manager() { return soldier_manager_; }
};
