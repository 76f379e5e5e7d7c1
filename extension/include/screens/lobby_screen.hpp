#pragma once

#include "multiplayer/juice/ice_connection_state.hpp"
#include "multiplayer/juice/ice_options.hpp"
#include "sync/sync_events.hpp"
#include "util/os_api.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/packed_byte_array.hpp>
#include <godot_cpp/variant/string.hpp>

#include <flatsync_generated.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace godot {
class Button;
class Label;
class OptionButton;
} // namespace godot

class GameDebugConfig;
class GameSessionData;
class GameSyncCoordinator;
class LobbyChatInterface;
class LobbyPlayer;
class LobbyPlayersList;
class LobbyRoomConnector;
class MicToggle;
class NetworkTraversalManager;
class Settings;
class SyncManager;
class VoiceChat;

// The screen on which a player waits for a game. It opens the Sync link, shows
// the room the service puts the player in (key, players, readiness,
// characters, owner, difficulty, chat), turns the player's clicks into Sync
// requests, opens one ICE stream towards every other player of the room,
// starts the audio devices and, on the service's order, fills the game
// session and switches to the game screen. Without a link it offers a game
// alone.
//
// Its sources are split by idea: lobby_screen.cpp (layout, connection states
// and the player's actions), lobby_screen_sync.cpp (the Sync service's
// messages) and lobby_screen_ice.cpp (the ICE negotiation and voice start).
// Everything runs on the main thread except the two ICE callbacks, which only
// defer to their main-thread twins.
class LobbyScreen : public godot::Control {
	GDCLASS(LobbyScreen, godot::Control)

public:
	// A reply to the Sync service, or none.
	using Reply = std::unique_ptr<sync_events::SyncEvent>;

	// A player record of the service as a player update carries it; an absent
	// record reads as all fields absent.
	struct RoomPlayer {
		int64_t id = 0;
		std::string name;
		int32_t level = 0;
		bool is_lobby_owner = false;
		int32_t character_id = 0;
		bool is_ready = false;

		static RoomPlayer from(const flatsync::LobbyPlayer *p_player);
	};

	static constexpr const char *HOME_SCREEN = "res://screens/HomeScreen.tscn";
	static constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";
	static constexpr uint16_t STUN_PORT = 3478;
	static constexpr uint16_t TURN_PORT = 3478;
	// A row's speaking mark is on from this activity level up.
	static constexpr float SPEAKING_LEVEL = 0.002f;

private:
	SyncManager *sync_manager_ = nullptr;
	NetworkTraversalManager *traversal_manager_ = nullptr;
	GameSyncCoordinator *coordinator_ = nullptr;
	LobbyRoomConnector *room_connector_ = nullptr;
	godot::Label *player_name_label_ = nullptr;
	godot::Label *player_level_label_ = nullptr;
	MicToggle *mic_toggle_ = nullptr;
	godot::Label *connection_status_label_ = nullptr;
	godot::Button *exit_button_ = nullptr;
	godot::OptionButton *difficulty_selector_ = nullptr;
	godot::Button *start_button_ = nullptr;
	LobbyPlayersList *players_list_ = nullptr;
	LobbyChatInterface *chat_ = nullptr;
	std::unique_ptr<OsAPI> os_api_;
	bool game_up_to_date_ = true;
	int64_t local_player_id_ = 0;
	bool lobby_owner_ = true;
	int32_t difficulty_ = 1;
	GameSessionData *session_ = nullptr;
	// Newcomers whose ICE negotiation with this member is under way.
	std::unordered_set<int64_t> joining_players_;
	Settings *settings_ = nullptr;
	VoiceChat *voice_chat_ = nullptr;

	// The difficulty selector shows its middle item, enabled or not.
	void reset_difficulty_selector(bool p_disabled);
	void set_connection_status(const char *p_text, const godot::Color &p_colour);
	// After a start that could not be asked for or that the service refused.
	void unlock_after_failed_start();
	// Whether the difficulty selector has an item for the difficulty.
	bool is_known_difficulty(int32_t p_difficulty) const;

protected:
	static void _bind_methods();

public:
	LobbyScreen();
	~LobbyScreen() override;

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
	void _input(const godot::Ref<godot::InputEvent> &p_event) override;

	// Connection states.
	void set_loading();
	void set_online();
	void set_offline();
	void set_game_is_outdated();
	void lock_ui(bool p_locked);
	void enable_leave_button_if_applicable();
	void enable_start_button_if_applicable();
	void update_player_mic_statuses();

	godot::String get_username() const;
	int32_t get_level() const;
	std::unique_ptr<sync_events::AuthenticationRequest> generate_authentication_request() const;
	bool request_game_room_player_state_change(const LobbyPlayer *p_row, flatsync::GameRoomPlayerRequestChange p_change);
	bool game_is_up_to_date() const { return game_up_to_date_; }
	bool is_authenticated() const { return local_player_id_ > 0; }
	bool is_lobby_owner() const { return lobby_owner_; }
	int64_t get_local_player_id() const { return local_player_id_; }
	int32_t get_difficulty() const { return difficulty_; }
	const std::unordered_set<int64_t> &get_joining_players() const { return joining_players_; }

	// The player's actions.
	void on_request_join_room(const godot::String &p_room_key);
	void on_request_leave_room();
	void on_request_kick_player(int64_t p_player_id);
	void on_request_ready_player(int64_t p_player_id);
	void on_request_make_owner_player(int64_t p_player_id);
	void on_request_change_character(int64_t p_player_id, int32_t p_character_id);
	void on_player_microphone_volume_changed(int64_t p_player_id, float p_mic_volume);
	void on_request_send_message(const godot::String &p_message);
	void on_typing(bool p_is_typing);
	void on_difficulty_changed(int32_t p_index);
	void on_request_start_game();
	void on_request_exit();
	void on_mic_toggled(bool p_is_enabled);

	// The Sync link's signals.
	void sync_on_connect();
	void sync_on_message(const godot::PackedByteArray &p_message);
	void sync_on_error(const godot::String &p_error);
	void sync_on_close();

	// The Sync service's messages; each returns the reply to send, if any. A
	// null message (a body the message lacks) is ignored.
	Reply process_sync_request(const flatsync::SyncMessage *p_message);
	Reply process_welcome_message(const flatsync::WelcomeResponse *p_message);
	Reply process_authenticate_response(const flatsync::AuthenticatePlayerResponse *p_message);
	Reply process_game_room_snapshot(const flatsync::GameRoomSnapshotResponse *p_message);
	Reply process_game_room_player_changed(const flatsync::GameRoomPlayerStateChangedResponse *p_message);
	Reply process_chat_message_received(const flatsync::ChatMessageResponse *p_message);
	Reply process_difficulty_changed(const flatsync::DifficultyChangedResponse *p_message);
	Reply process_move_to_game_screen(const flatsync::MoveToGameScreenResponse *p_message);
	Reply process_error_request(const flatsync::ResponseError *p_message);
	Reply process_player_is_about_to_join(const flatsync::PlayerIsAboutToJoinResponse *p_message);
	Reply process_create_ice_streams(const flatsync::CreateICEStreamsResponse *p_message);
	Reply process_connect_ice_players(const flatsync::IceConnectPlayersResponse *p_message);
	Reply process_ice_player_failed_to_join_game_room(const flatsync::IcePlayerFailedToJoinGameRoomResponse *p_message);

	// The player updates of a room.
	void process_player_joined(const RoomPlayer &p_player);
	void process_player_leave(const RoomPlayer &p_player);
	void process_make_owner_success(const RoomPlayer &p_player);
	void process_make_owner_failed(const RoomPlayer &p_player);
	void process_character_changed_success(const RoomPlayer &p_player);
	void process_character_changed_failed(const RoomPlayer &p_player);
	void process_ready_success(const RoomPlayer &p_player);
	void process_ready_failed(const RoomPlayer &p_player);
	void process_kick_success(const RoomPlayer &p_player);
	void process_kick_failed(const RoomPlayer &p_player);

	LobbyPlayer *populate_lobby_player(const flatsync::LobbyPlayer *p_player, LobbyPlayer *p_row) const;
	static std::string get_error_message(flatsync::Validator p_validator);

	// ICE negotiation: the options of a stream come from the game's
	// configuration (the developer property file).
	ICEOptions make_ice_options(int64_t p_player_id, int64_t p_ice_request_id, const GameDebugConfig &p_config) const;
	bool create_nat_stream(int64_t p_player_id, int64_t p_ice_request_id);
	// On the transport's threads: each only defers to its twin below.
	void ice_candidate_gathering_complete(int64_t p_player_id, int64_t p_ice_request_id, bool p_success);
	void ice_candidate_state_changed(int64_t p_player_id, int64_t p_ice_request_id, ICEConnectionState p_state);
	void gd_ice_candidate_gathering_complete(int64_t p_player_id, int64_t p_ice_request_id, bool p_success);
	void gd_ice_candidate_state_changed(int64_t p_player_id, int64_t p_ice_request_id, int32_t p_connection_state);

	// Voice start.
	void initialise_voice_chat();
	void start_mic_capture();
	void start_playback_device();
};
