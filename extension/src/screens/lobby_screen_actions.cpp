// The lobby screen's answers to the player's actions: the requests they make
// of the Sync service, and what the lobby does at once, before its answer.
#include "screens/lobby_screen.hpp"

#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/difficulty_name.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "sync/sync_events.hpp"
#include "util/enum_util.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_string_util.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/scene_tree.hpp>

#include <spdlog/spdlog.h>

#include <optional>
#include <string>
// The kick, ready, make-owner and character handlers all send through here. The result says only
// whether the message went out, not whether the service agreed; its verdict comes later as a
// player state change, handled by process_game_room_player_changed. The row is dereferenced for
// the log on both paths, so callers must rule out a null row first.
bool LobbyScreen::request_game_room_player_state_change(
		const LobbyPlayer *p_row, flatsync::GameRoomPlayerRequestChange p_change) {
	const std::string &room_key = room_connector_->get_game_room_key();
	const std::string change = EnumUtil::to_string(p_change);
	const bool sent = sync_manager_->send(sync_events::PlayerStateChangeRequest(p_row, p_change));
	if (sent) {
		SPDLOG_INFO("Initiated {} request for player {} in room {}", change, *p_row, room_key);
	} else {
		SPDLOG_ERROR("Failed to send change request {} for lobby player {} request message to the game room {}", change,
				*p_row, room_key);
	}
	return sent;
}

void LobbyScreen::on_request_join_room(const godot::String &p_room_key) {
	const std::string room_key = GDStringUtil::to_string(p_room_key);
	SPDLOG_INFO("Requesting to join room {}...", room_key);
	set_loading();
	// The false asks for the room with this key. The reply to a successful authentication sends
	// the same request with true, for a fresh room.
	sync_manager_->send(sync_events::JoinGameRoomRequest(false, room_key));
}

void LobbyScreen::on_request_leave_room() {
	const std::string &room_key = room_connector_->get_game_room_key();
	SPDLOG_INFO("Attempting to leave the current game room: {}", room_key);
	// The room's chat, streams and pending negotiations are dropped only once the request is out.
	// If the send fails the player is still in the room, so everything stays as it was and the
	// leave button can be pressed again.
	if (sync_manager_->send(sync_events::LeaveGameRoomRequest())) {
		room_connector_->enable_leave_button(false);
		chat_->clear();
		traversal_manager_->stop_ice_manager();
		// No negotiation of this room goes on without its streams.
		joining_players_.clear();
		// Clearing joining_players_ can lift a hold on the start, so the start button is rechecked
		// after it, not before.
		enable_start_button_if_applicable();
	} else {
		SPDLOG_ERROR("Failed to send the message to leave the current game room {}", room_key);
	}
}

void LobbyScreen::on_request_kick_player(int64_t p_player_id) {
	const std::optional<LobbyPlayer *> found = players_list_->get_lobby_player(p_player_id);
	// An absent result and a stored null pointer both end up as nullptr, so one check covers the
	// two. The checks after it log *row and therefore must stay below it.
	LobbyPlayer *row = found.value_or(nullptr);
	if (row == nullptr) {
		SPDLOG_WARN("Attempting to kick an unknown player with id {}", p_player_id);
		return;
	}
	if (!lobby_owner_) {
		SPDLOG_WARN("Can't kick the player {} as you are not the lobby owner", *row);
		return;
	}
	if (row->is_lobby_owner()) {
		SPDLOG_WARN("Can't kick the player {} as they are the lobby owner", *row);
		return;
	}
	// The button goes off before the send, so a second click can't ask twice. It comes back here
	// if nothing was sent, or in process_kick_failed if the service refuses; a kick that succeeds
	// removes the whole row.
	row->enable_kick_button(false);
	if (!request_game_room_player_state_change(row, flatsync::GameRoomPlayerRequestChange_Kick)) {
		row->enable_kick_button(true);
	}
}

void LobbyScreen::on_request_ready_player(int64_t p_player_id) {
	const std::optional<LobbyPlayer *> found = players_list_->get_lobby_player(p_player_id);
	LobbyPlayer *row = found.value_or(nullptr);
	if (row == nullptr) {
		SPDLOG_WARN("No lobby player found with id {}", p_player_id);
		return;
	}
	// The local row changes at once, ahead of the service. Take a row that is not ready: the click
	// makes it ready, the button goes off and the request leaves. process_ready_success then
	// confirms the state and enables the button, while process_ready_failed puts back the state
	// the service sent.
	if (row->get_player_id() == local_player_id_) {
		row->enable_ready_button(false);
		row->toggle_ready();
		row->update_ready_button_text();
		if (sync_manager_->is_connected()) {
			// Stays disabled until the service answers.
			const bool sent = request_game_room_player_state_change(row, flatsync::GameRoomPlayerRequestChange_Ready);
			// A request that was not sent gets no answer, so nothing later would enable the
			// button; it is enabled here instead.
			row->enable_ready_button(!sent);
		} else {
			// Offline readiness is local only.
			row->enable_ready_button(true);
		}
	} else {
		row->enable_ready_button(true);
	}
	// Offline no answer follows to trigger this check, so the local toggle has to do it.
	enable_start_button_if_applicable();
}

void LobbyScreen::on_request_make_owner_player(int64_t p_player_id) {
	const std::optional<LobbyPlayer *> found = players_list_->get_lobby_player(p_player_id);
	LobbyPlayer *row = found.value_or(nullptr);
	if (row == nullptr) {
		SPDLOG_WARN("No lobby player found with id {}", p_player_id);
		return;
	}
	if (row->is_lobby_owner()) {
		SPDLOG_WARN("The player {} is already a lobby owner", *row);
		return;
	}
	if (row->get_player_id() == local_player_id_) {
		SPDLOG_WARN("You can't make yourself an owner");
		return;
	}
	if (!lobby_owner_) {
		SPDLOG_WARN("Only lobby owners can promote the player {} to a lobby owner", *row);
		return;
	}
	const bool sent = request_game_room_player_state_change(row, flatsync::GameRoomPlayerRequestChange_Owner);
	// After a successful send the button stays off until the answer. A refusal enables it again in
	// process_make_owner_failed; a success deals out the owner's controls anew in
	// process_make_owner_success.
	row->enable_make_owner_button(!sent);
}

void LobbyScreen::on_request_change_character(int64_t p_player_id, int32_t p_character_id) {
	const std::optional<LobbyPlayer *> found = players_list_->get_lobby_player(p_player_id);
	LobbyPlayer *row = found.value_or(nullptr);
	if (row == nullptr) {
		SPDLOG_WARN("Failed to switch to character {} as there is no such player with id {} found", p_character_id,
				p_player_id);
		return;
	}
	// Only the local player's character is requested from here. Other players' choices arrive
	// through process_character_changed_success.
	if (row->get_player_id() != local_player_id_) {
		return;
	}
	// The new character shows at once, and the row holds it before the request is built from that
	// row. If the service refuses, process_character_changed_failed sets the row back to the
	// character the service sends.
	row->set_character_id(p_character_id);
	request_game_room_player_state_change(row, flatsync::GameRoomPlayerRequestChange_Character);
}

void LobbyScreen::on_player_microphone_volume_changed(int64_t p_player_id, float p_mic_volume) {
	// Voice chat is initialised in answer to a welcome with a matching version, so a volume change
	// can come before there is any.
	if (voice_chat_ == nullptr) {
		return;
	}
	// For the local player both calls run: the microphone boost here and the volume boost kept
	// under their own id below. For another player only the volume boost changes.
	if (p_player_id == local_player_id_) {
		voice_chat_->set_mic_boost(static_cast<double>(p_mic_volume));
	}
	voice_chat_->set_volume_boost(p_player_id, p_mic_volume);
}

void LobbyScreen::on_request_send_message(const godot::String &p_message) {
	const std::string text = GDStringUtil::to_string(p_message);
	const std::string &room_key = room_connector_->get_game_room_key();
	SPDLOG_INFO("Broadcasting the message '{}' to everyone in the game room {}", text, room_key);
	// The line shows when the service's copy of it arrives; a line that could
	// not be sent stays in the input, to be sent again.
	if (sync_manager_->send(sync_events::ChatMessageRequest(text))) {
		chat_->reset_text_input();
	} else {
		// This length counts the Godot string's characters, while the length logged when a message
		// arrives counts bytes, so the two can differ for the same text.
		SPDLOG_ERROR("Failed to send a chat message message: '{}' of length {} to the game room {}", text,
				p_message.length(), room_key);
	}
}

void LobbyScreen::on_typing(bool p_is_typing) {
	// Both text lines report here: one line's "not typing" (a touch that
	// missed it) does not end the typing in the other.
	const bool typing = p_is_typing || room_connector_->is_typing() || chat_->is_typing();
	// For example, if the chat line reports false while the room key line is still being typed in,
	// typing stays true. A held voice chat key is then let go before toggle_changed runs below.
	if (typing) {
		mic_toggle_->set_holding_down_voice_chat_key(false);
	}
	mic_toggle_->set_process_mic_keybinding_shortcut(typing);
	mic_toggle_->toggle_changed();
}

void LobbyScreen::on_mic_toggled(bool p_is_enabled) {
	if (voice_chat_ != nullptr) {
		voice_chat_->set_process_capture_data(p_is_enabled);
	}
}

void LobbyScreen::on_difficulty_changed(int32_t p_index) {
	// Kept even if the send fails: a game alone takes its difficulty from here. Online, the
	// service's answer with the same value finds no change and so adds no chat line on this
	// screen.
	difficulty_ = p_index;
	const char *name = difficulty_name(difficulty_);
	SPDLOG_INFO("Changing difficulty of game to {}", name);
	if (sync_manager_->send(sync_events::GameDifficultyChangedRequest(difficulty_))) {
		// Until the service's answer.
		difficulty_selector_->set_disabled(true);
		SPDLOG_INFO("Successfully broadcasted the new difficulty: {}", name);
	} else {
		SPDLOG_WARN("Failed to broadcast the difficulty game setting: {}", name);
	}
}

// Undoes the locks that on_request_start_game sets. It serves three cases: the start request could
// not be sent, the service answered it with an error, or the game it ordered did not include the
// local player.
void LobbyScreen::unlock_after_failed_start() {
	exit_button_->set_disabled(false);
	players_list_->lock_ui(false);
	room_connector_->lock_ui(false);
	// Only the owner may choose the difficulty, so this control is not simply switched back on.
	difficulty_selector_->set_disabled(!lobby_owner_);
	// Start only as the start rule allows.
	enable_start_button_if_applicable();
}

void LobbyScreen::on_request_start_game() {
	SPDLOG_INFO("Starting game...");
	// All is locked before the request goes out, so that players, room and difficulty can't be
	// changed from this screen while the service decides.
	exit_button_->set_disabled(true);
	start_button_->set_disabled(true);
	players_list_->lock_ui(true);
	room_connector_->lock_ui(true);
	difficulty_selector_->set_disabled(true);

	if (sync_manager_->is_connected()) {
		if (sync_manager_->send(sync_events::StartGameRequest())) {
			// The game starts when the service orders it.
			set_connection_status("Starting game...", GDColours::WHITE);
		} else {
			unlock_after_failed_start();
			chat_->add_message("Failed to start the game", true);
		}
		// While connected, a start never falls through to the game alone below, not even when the
		// send failed.
		return;
	}

	// A game alone needs exactly one row. With none, or with two left over, row is null and the
	// start is refused.
	LobbyPlayer *row = players_list_->get_current_players().size() == 1 ? players_list_->get_first_lobby_player() : nullptr;
	if (row == nullptr) {
		chat_->add_message("Failed to start the game", true);
		chat_->add_message("Unknown error - try re-joining the lobby", true);
		lock_ui(false);
		return;
	}
	// A game alone.
	GamePlayer player = GamePlayer::from(row);
	// The clear comes first so that it can't wipe the values set after it, and the scene switch
	// comes last, once the session is complete for the game screen.
	session_->clear();
	session_->set_difficulty(difficulty_);
	session_->set_local_player_id(player.get_player_id());
	session_->set_is_lobby_owner(player.is_lobby_owner());
	session_->add_player(player);
	LoadingScreen::switch_scene(GAME_SCREEN, get_tree());
}

void LobbyScreen::on_request_exit() {
	LoadingScreen::switch_scene(HOME_SCREEN, get_tree());
}
