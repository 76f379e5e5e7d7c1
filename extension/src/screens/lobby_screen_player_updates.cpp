// The lobby screen's answers to the service's player updates, one per state:
// a player joined or left, became the owner, changed character, got ready or
// was kicked, and the refusals of those requests. Main thread.
#include "screens/lobby_screen.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/mic_toggle.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_string_util.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>

#include <spdlog/spdlog.h>

#include <fmt/format.h>

// Fills the newcomer's row, then updates what depends on who is in the room: chat, voice, and the
// start and leave buttons.
void LobbyScreen::process_player_joined(const RoomPlayer &p_player) {
	const bool local = p_player.id == local_player_id_;
	// Without a row (the players list said why) the player still joins.
	if (LobbyPlayer *row = players_list_->get_or_create_lobby_player(p_player.id)) {
		row->set_player_id(p_player.id);
		row->set_player_name(GDStringUtil::to_string(p_player.name));
		row->set_player_level(p_player.level);
		row->set_local_authority(local);
		// Kick and make-owner are the owner's controls over others. If the owner has id 1 and
		// player 2 joins, the owner's screen enables both on row 2, but neither on row 1; ready is
		// the other way round.
		row->enable_kick_button(lobby_owner_ && !local);
		// A player readies only their own row.
		row->enable_ready_button(local);
		row->enable_make_owner_button(lobby_owner_ && !local);
		row->set_is_lobby_owner(p_player.is_lobby_owner);
		row->set_status_text("Not ready");
		row->set_status_text_colour(GDColours::RED);
		row->set_default_boost_slider_value();
	}
	// The chat is emptied before the line below is added, so the local player's own arrival is the
	// first line of the new room.
	if (local) {
		mic_toggle_->set_toggling_voice_icon(false);
		chat_->clear();
	}
	chat_->add_message(fmt::format("{} has joined the room", p_player.name), false);
	players_list_->update_players_container_height();
	players_list_->sort();
	// Its ICE negotiation is over.
	joining_players_.erase(p_player.id);
	// The join makes voice worth sending. process_player_leave goes back to DISCARD when one
	// player remains, and a snapshot chooses between the two by the number of players listed.
	voice_chat_->set_audio_process_mode(AudioProcessManager::AudioProcessMode::SEND);
	// Must follow the erase above: a player still in joining_players_ holds up the start.
	enable_start_button_if_applicable();
	enable_leave_button_if_applicable();
}

void LobbyScreen::process_player_leave(const RoomPlayer &p_player) {
	chat_->add_message(fmt::format("{} has left the room", p_player.name), false);
	// A newcomer who goes during the negotiation no longer holds up the start.
	joining_players_.erase(p_player.id);
	// The row goes before the players are counted below, so that the count is of those who remain.
	// The chat line doesn't need the row, as the name comes from p_player.
	players_list_->remove_lobby_player(p_player.id);
	players_list_->update_players_container_height();
	players_list_->sort();
	enable_start_button_if_applicable();
	enable_leave_button_if_applicable();
	// With rows 1 and 2, player 2 leaving makes the count 1: all streams stop and captured voice
	// is discarded. With rows 1, 2 and 3 the count is 2, so only player 2's connection is closed
	// and the others talk on.
	if (players_list_->get_current_players().size() == 1) {
		traversal_manager_->stop_ice_manager();
		// Every negotiation went with the streams.
		joining_players_.clear();
		// Checked a second time because joining_players_ was emptied after the first check.
		enable_start_button_if_applicable();
		voice_chat_->set_audio_process_mode(AudioProcessManager::AudioProcessMode::DISCARD);
	} else {
		traversal_manager_->disconnect_player(p_player.id);
	}
}

void LobbyScreen::process_make_owner_success(const RoomPlayer &p_player) {
	SPDLOG_INFO("The player {} ({}) is now the lobby owner", p_player.name, p_player.id);
	// If the list could not make this player the owner, nothing else changes and lobby_owner_
	// keeps its value.
	if (!players_list_->make_lobby_owner(p_player.id)) {
		return;
	}
	// The comparison also takes the role away. When owner 1 promotes player 2, it gives false on
	// player 1's screen, which loses the owner's controls and the difficulty selector, and true on
	// player 2's, which gains them.
	lobby_owner_ = p_player.id == local_player_id_;
	std::string line;
	if (lobby_owner_) {
		line = "You are now the lobby owner";
		players_list_->enable_ownership(local_player_id_);
	} else {
		line = fmt::format("{} is now the lobby owner", p_player.name);
		players_list_->disable_ownership();
	}
	difficulty_selector_->set_disabled(!lobby_owner_);
	chat_->add_message(line, false);
	players_list_->sort();
	enable_start_button_if_applicable();
}

void LobbyScreen::process_make_owner_failed(const RoomPlayer &p_player) {
	if (LobbyPlayer *row = players_list_->get_lobby_player(p_player.id).value_or(nullptr); row != nullptr) {
		SPDLOG_WARN("Failed to make the player {} the lobby owner", *row);
		// Undoes the disabling done when the request was sent, so the owner can try again.
		row->enable_make_owner_button(true);
	} else {
		SPDLOG_WARN("Failed to make the player id {} the lobby owner as they are no longer in the game", p_player.id);
	}
}

void LobbyScreen::process_character_changed_success(const RoomPlayer &p_player) {
	if (LobbyPlayer *row = players_list_->get_lobby_player(p_player.id).value_or(nullptr); row != nullptr) {
		// On the screen of the player who asked, the row already shows this character; on the
		// others it changes here.
		row->set_character_id(p_player.character_id);
		// A character the row refused has logged its own warning.
		if (row->get_character_id() == p_player.character_id) {
			SPDLOG_INFO("Updated the player's character to {}. Player: {}", p_player.character_id, *row);
		}
	} else {
		SPDLOG_WARN("Failed to update the player's (id={}, name={}) character id to {}. Reason: player not found!",
				p_player.id, p_player.name, p_player.character_id);
	}
}

void LobbyScreen::process_character_changed_failed(const RoomPlayer &p_player) {
	// The id logged is the one the service sent back, to which the row returns below.
	SPDLOG_WARN("Failed to update the player's (id={}, name={}) character id to {}", p_player.id, p_player.name,
			p_player.character_id);
	if (LobbyPlayer *row = players_list_->get_lobby_player(p_player.id).value_or(nullptr); row != nullptr) {
		// The character the service holds.
		row->set_character_id(p_player.character_id);
	}
}

void LobbyScreen::process_ready_success(const RoomPlayer &p_player) {
	LobbyPlayer *row = players_list_->get_lobby_player(p_player.id).value_or(nullptr);
	if (row == nullptr) {
		SPDLOG_WARN("Failed to ready up the player with id {} as they're no longer in the game", p_player.id);
		return;
	}
	SPDLOG_INFO("Received lobby player update: the player {} is {}", *row,
			p_player.is_ready ? "now ready" : "no longer ready");
	// The state is assigned, not toggled, because the local row was already flipped at the click.
	// If it went to ready then, an answer of ready leaves it so, where a second toggle would undo
	// it.
	row->set_is_ready(p_player.is_ready);
	// Only the local row has a ready button waiting for this answer.
	if (row->is_local_authority()) {
		row->enable_ready_button(true);
		row->update_ready_button_text();
	}
	enable_start_button_if_applicable();
}

void LobbyScreen::process_ready_failed(const RoomPlayer &p_player) {
	SPDLOG_WARN("Failed to ready up the player {}", p_player.id);
	// A refusal concerns only the player who asked; their row alone was changed ahead of the
	// answer.
	if (p_player.id != local_player_id_) {
		return;
	}
	if (LobbyPlayer *row = players_list_->get_lobby_player(p_player.id).value_or(nullptr); row != nullptr) {
		row->enable_ready_button(true);
		// Takes back the early toggle. The button's text is updated after this, since it has to
		// match the restored state.
		row->set_is_ready(p_player.is_ready);
		row->update_ready_button_text();
	}
}

void LobbyScreen::process_kick_success(const RoomPlayer &p_player) {
	std::string line;
	// Another player's row and pending negotiation go, much as when they leave.
	if (p_player.id != local_player_id_) {
		line = fmt::format("{} was kicked from the lobby", p_player.name);
		joining_players_.erase(p_player.id);
		players_list_->remove_lobby_player(p_player.id);
		players_list_->update_players_container_height();
		players_list_->sort();
	} else {
		// The rows are left alone here. The snapshot of the next room removes those it does not
		// list.
		line = "You were kicked from the previous lobby";
		// The room's negotiations are no longer this player's.
		joining_players_.clear();
	}
	chat_->add_message(line, false);
	// Both branches may have shortened joining_players_, so the start rule is applied once after
	// them.
	enable_start_button_if_applicable();
}

void LobbyScreen::process_kick_failed(const RoomPlayer &p_player) {
	if (LobbyPlayer *row = players_list_->get_lobby_player(p_player.id).value_or(nullptr); row != nullptr) {
		chat_->add_message(fmt::format("Failed to kick {} from the lobby", *row), false);
		// The kick button was disabled when the request went out, and the player is still here.
		row->enable_kick_button(true);
	} else {
		SPDLOG_WARN("Failed to kick player {} with id {} from the lobby. Reason: player not found", p_player.name,
				p_player.id);
	}
}
