#include "screens/lobby_screen.hpp"

#include "screen_ui/lobby_player.hpp"

void LobbyScreen::_bind_methods() {}

LobbyScreen::LobbyScreen() :
		os_api_(OsAPIFactory::get_os_api()) {}

LobbyScreen::~LobbyScreen() = default;

void LobbyScreen::_process(double) {}
void LobbyScreen::_enter_tree() {}
void LobbyScreen::_exit_tree() {}
void LobbyScreen::_ready() {}
void LobbyScreen::_input(const godot::Ref<godot::InputEvent> &) {}
void LobbyScreen::reset_difficulty_selector(bool) {}
void LobbyScreen::set_connection_status(const char *, const godot::Color &) {}
void LobbyScreen::unlock_after_failed_start() {}
void LobbyScreen::set_loading() {}
void LobbyScreen::set_online() {}
void LobbyScreen::set_offline() {}
void LobbyScreen::set_game_is_outdated() {}
void LobbyScreen::lock_ui(bool) {}
void LobbyScreen::enable_leave_button_if_applicable() {}
void LobbyScreen::enable_start_button_if_applicable() {}
void LobbyScreen::update_player_mic_statuses() {}
godot::String LobbyScreen::get_username() const { return {}; }
int32_t LobbyScreen::get_level() const { return 1; }
std::unique_ptr<sync_events::AuthenticationRequest> LobbyScreen::generate_authentication_request() const {
	return nullptr;
}
bool LobbyScreen::request_game_room_player_state_change(const LobbyPlayer *, flatsync::GameRoomPlayerRequestChange) {
	return false;
}
void LobbyScreen::on_request_join_room(const godot::String &) {}
void LobbyScreen::on_request_leave_room() {}
void LobbyScreen::on_request_kick_player(int64_t) {}
void LobbyScreen::on_request_ready_player(int64_t) {}
void LobbyScreen::on_request_make_owner_player(int64_t) {}
void LobbyScreen::on_request_change_character(int64_t, int32_t) {}
void LobbyScreen::on_player_microphone_volume_changed(int64_t, float) {}
void LobbyScreen::on_request_send_message(const godot::String &) {}
void LobbyScreen::on_typing(bool) {}
void LobbyScreen::on_difficulty_changed(int32_t) {}
void LobbyScreen::on_request_start_game() {}
void LobbyScreen::on_request_exit() {}
void LobbyScreen::on_mic_toggled(bool) {}
void LobbyScreen::sync_on_connect() {}
void LobbyScreen::sync_on_message(const godot::PackedByteArray &) {}
void LobbyScreen::sync_on_error(const godot::String &) {}
void LobbyScreen::sync_on_close() {}
LobbyScreen::Reply LobbyScreen::process_sync_request(const flatsync::SyncMessage *) { return nullptr; }
LobbyScreen::Reply LobbyScreen::process_welcome_message(const flatsync::WelcomeResponse *) { return nullptr; }
LobbyScreen::Reply LobbyScreen::process_authenticate_response(const flatsync::AuthenticatePlayerResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_game_room_snapshot(const flatsync::GameRoomSnapshotResponse *) { return nullptr; }
LobbyScreen::Reply LobbyScreen::process_game_room_player_changed(const flatsync::GameRoomPlayerStateChangedResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_chat_message_received(const flatsync::ChatMessageResponse *) { return nullptr; }
LobbyScreen::Reply LobbyScreen::process_difficulty_changed(const flatsync::DifficultyChangedResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_move_to_game_screen(const flatsync::MoveToGameScreenResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_error_request(const flatsync::ResponseError *) { return nullptr; }
LobbyScreen::Reply LobbyScreen::process_player_is_about_to_join(const flatsync::PlayerIsAboutToJoinResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_create_ice_streams(const flatsync::CreateICEStreamsResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_connect_ice_players(const flatsync::IceConnectPlayersResponse *) {
	return nullptr;
}
LobbyScreen::Reply LobbyScreen::process_ice_player_failed_to_join_game_room(
		const flatsync::IcePlayerFailedToJoinGameRoomResponse *) {
	return nullptr;
}
void LobbyScreen::process_player_joined(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_player_leave(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_make_owner_success(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_make_owner_failed(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_character_changed_success(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_character_changed_failed(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_ready_success(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_ready_failed(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_kick_success(const flatsync::LobbyPlayer &) {}
void LobbyScreen::process_kick_failed(const flatsync::LobbyPlayer &) {}
LobbyPlayer *LobbyScreen::populate_lobby_player(const flatsync::LobbyPlayer *, LobbyPlayer *p_row) const { return p_row; }
std::string LobbyScreen::get_error_message(flatsync::Validator) { return {}; }
ICEOptions LobbyScreen::make_ice_options(int64_t, int64_t, const GameDebugConfig &) const { return {}; }
bool LobbyScreen::create_nat_stream(int64_t, int64_t) { return false; }
void LobbyScreen::ice_candidate_gathering_complete(int64_t, int64_t, bool) {}
void LobbyScreen::ice_candidate_state_changed(int64_t, int64_t, ICEConnectionState) {}
void LobbyScreen::gd_ice_candidate_gathering_complete(int64_t, int64_t, bool) {}
void LobbyScreen::gd_ice_candidate_state_changed(int64_t, int64_t, int32_t) {}
void LobbyScreen::initialise_voice_chat() {}
void LobbyScreen::start_mic_capture() {}
void LobbyScreen::start_playback_device() {}
