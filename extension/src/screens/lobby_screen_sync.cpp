// The lobby screen's side of the Sync protocol: the link's events, the
// version check, authentication, the room's snapshots, player updates by state
// (each answered in lobby_screen_player_updates.cpp), chat, difficulty, the
// service's errors and the move to the game.
#include "screens/lobby_screen.hpp"

#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/difficulty_name.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "util/enum_util.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_string_util.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/scene_tree.hpp>

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <algorithm>

namespace {

// A FlatBuffers string field that was not sent reads as null, so it is turned into an empty string
// before anyone uses it.
std::string text_of(const flatbuffers::String *p_text) {
	return p_text != nullptr ? p_text->str() : std::string();
}

// A message whose body is absent leaves nothing to act on: it is ignored.
bool has_body(const void *p_body, flatsync::SYNC_MESSAGE_TYPE p_type) {
	// The message_as_ accessors give null when the union holds no body of that type. Each handler
	// calls this first and returns without a reply if it gives false.
	if (p_body == nullptr) {
		SPDLOG_WARN("Ignoring {} without its body", EnumUtil::to_string(p_type));
		return false;
	}
	return true;
}

} // namespace

// Copies the fields out of the message, name included, so that the handlers work on a value of
// their own and not on pointers into the received buffer. A null player gives a RoomPlayer with
// its default values.
LobbyScreen::RoomPlayer LobbyScreen::RoomPlayer::from(const flatsync::LobbyPlayer *p_player) {
	RoomPlayer player;
	if (p_player != nullptr) {
		player.id = p_player->player_id();
		player.name = text_of(p_player->name());
		player.level = p_player->level();
		player.is_lobby_owner = p_player->is_lobby_owner();
		player.character_id = p_player->character_id();
		player.is_ready = p_player->is_ready();
	}
	return player;
}

void LobbyScreen::sync_on_connect() {
	// The service speaks first, with its welcome.
	SPDLOG_INFO("Successfully connected to websocket client");
}

void LobbyScreen::sync_on_error(const godot::String &p_error) {
	SPDLOG_ERROR("Websocket client error: {}", GDStringUtil::to_string(p_error));
	// The player is not sent away: offline the lobby still allows a game alone.
	set_offline();
}

void LobbyScreen::sync_on_close() {
	SPDLOG_ERROR("Websocket client closed");
	set_offline();
	// Written after set_offline so that this text is the one left on the label. The flag was set
	// by process_welcome_message, which closes the link itself when the versions differ.
	if (!game_up_to_date_) {
		connection_status_label_->set_text("Please update your game to play online");
	}
}

// Decodes one message, lets its handler act on it, and sends the reply if there is one. Each path
// ends in either a send or clear_buffer, so a new early return here needs one of them too.
void LobbyScreen::sync_on_message(const godot::PackedByteArray &p_message) {
	const std::optional<const flatsync::SyncMessage *> message = sync_manager_->get_sync_message(p_message);
	if (!message.has_value()) {
		sync_manager_->clear_buffer();
		return;
	}
	const Reply reply = process_sync_request(*message);
	if (reply != nullptr) {
		sync_manager_->send(*reply);
	} else {
		sync_manager_->clear_buffer();
	}
}

// Passes each message to the handler for its type. A null reply means there is nothing to send
// back, which is the usual result; the welcome and the authentication answer are two that can
// return a request, and so carry the connection on to joining a room.
LobbyScreen::Reply LobbyScreen::process_sync_request(const flatsync::SyncMessage *p_message) {
	switch (p_message->message_type()) {
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE:
			return process_welcome_message(p_message->message_as_RESPONSE_WELCOME_MESSAGE());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER:
			return process_authenticate_response(p_message->message_as_RESPONSE_AUTHENTICATE_PLAYER());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN:
			return process_player_is_about_to_join(p_message->message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM:
			return process_ice_player_failed_to_join_game_room(p_message->message_as_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT:
			return process_game_room_snapshot(p_message->message_as_RESPONSE_GAME_ROOM_SNAPSHOT());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS:
			return process_create_ice_streams(p_message->message_as_RESPONSE_CREATE_ICE_STREAMS());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS:
			return process_connect_ice_players(p_message->message_as_RESPONSE_CONNECT_ICE_PLAYERS());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED:
			return process_game_room_player_changed(p_message->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE:
			return process_chat_message_received(p_message->message_as_RESPONSE_CHAT_MESSAGE());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED:
			return process_difficulty_changed(p_message->message_as_RESPONSE_DIFFICULTY_CHANGED());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN:
			return process_move_to_game_screen(p_message->message_as_RESPONSE_MOVE_TO_GAME_SCREEN());
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR:
			return process_error_request(p_message->message_as_RESPONSE_ERROR());
		// A type not listed here gets no action and no reply, and the connection stays open.
		default:
			return nullptr;
	}
}

LobbyScreen::Reply LobbyScreen::process_welcome_message(const flatsync::WelcomeResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE)) {
		return nullptr;
	}
	const std::string game_version = GameDebugConfig::get_instance().get_game_version();
	const std::string sync_version = text_of(p_message->sync_version());
	// The versions must match exactly as text. A service at 1.3 turns away a game at 1.2 and
	// equally one at 1.4, and "1.2" does not match "1.2.0". The flag has to be set before the
	// close below, as sync_on_close reads it.
	game_up_to_date_ = sync_version == game_version;
	if (game_up_to_date_) {
		SPDLOG_INFO("Connected to Sync services version {}", sync_version);
		// Comes before authentication because the messages that follow it, such as the room
		// snapshot, use voice_chat_ without a null check.
		initialise_voice_chat();
		return generate_authentication_request();
	}
	SPDLOG_ERROR("Game version is outdated. Current version: {}. Sync version: {}", game_version, sync_version);
	// The close comes back as "SYNC_DISCONNECTED", which shows the same text.
	sync_manager_->close();
	set_game_is_outdated();
	return nullptr;
}

LobbyScreen::Reply LobbyScreen::process_authenticate_response(const flatsync::AuthenticatePlayerResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_AUTHENTICATE_PLAYER)) {
		return nullptr;
	}
	// Stored before any room is requested. Snapshots, joins, kicks and ready answers all find the
	// local player by comparing ids with this one.
	local_player_id_ = p_message->player_id();
	SPDLOG_INFO("Received authentication response with player id: {}", local_player_id_);
	// Chooses how the player gets into a room: back by a play again request, or otherwise into a
	// fresh one.
	if (session_->reset_play_again()) {
		SPDLOG_INFO("Sending a play again request");
		return std::make_unique<sync_events::PlayAgainRequest>();
	}
	SPDLOG_INFO("Sending a request to join a new, fresh room");
	return std::make_unique<sync_events::JoinGameRoomRequest>(true, "");
}

// Brings the whole screen into line with the room as the service describes it: difficulty,
// ownership, voice, labels and rows. It serves both a room just joined and a later refresh; only
// the first clears the chat, the streams and the pending negotiations.
LobbyScreen::Reply LobbyScreen::process_game_room_snapshot(const flatsync::GameRoomSnapshotResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_SNAPSHOT)) {
		return nullptr;
	}
	const std::string room_key = text_of(p_message->room_key());
	const uint32_t player_count = p_message->player_count();
	const bool just_joined = p_message->just_joined();
	// An unknown value is not stored, since difficulty_ is used below as the selector's index. The
	// screen then keeps the difficulty it had.
	if (const int32_t difficulty = p_message->difficulty(); is_known_difficulty(difficulty)) {
		difficulty_ = difficulty;
	} else {
		SPDLOG_WARN("Ignoring the unknown difficulty {} of room {}", difficulty, room_key);
	}
	// The room is the players it lists, whatever number it gives.
	const auto *players = p_message->players();
	// A set, so that an id listed twice counts once. If the room says 3 and lists 5, 5 and 8, the
	// size is 2: the mismatch is logged and the room still counts as having several players.
	std::unordered_set<int64_t> listed;
	if (players != nullptr) {
		for (const flatsync::LobbyPlayer *entry : *players) {
			listed.insert(entry->player_id());
		}
	}
	if (player_count != listed.size()) {
		SPDLOG_WARN("Room {} counts {} players but lists {}", room_key, player_count, listed.size());
	}
	const bool several = listed.size() > 1;
	if (just_joined) {
		SPDLOG_INFO("Successfully joined room {}", room_key);
		chat_->clear();
		traversal_manager_->stop_ice_manager();
		// A room just joined: no negotiation of an earlier one goes on.
		joining_players_.clear();
		mic_toggle_->set_toggling_voice_icon(false);
	} else {
		SPDLOG_WARN("Received game room snapshot for room {}", room_key);
	}
	set_online();
	// Has to be set before the rows are filled, because populate_lobby_player reads it to decide
	// on the kick and make-owner buttons, and before the difficulty selector is enabled below.
	lobby_owner_ = p_message->is_lobby_owner();

	const godot::String key = GDStringUtil::to_string(room_key);
	room_connector_->set_game_room_key(key);
	room_connector_->enable_join_button(true);
	room_connector_->enable_leave_button(several);

	// Alone in the room there is nobody to hear the player, so captured voice is discarded.
	voice_chat_->set_audio_process_mode(
			several ? AudioProcessManager::AudioProcessMode::SEND : AudioProcessManager::AudioProcessMode::DISCARD);

	// Selecting from code does not emit Godot's item_selected signal, so showing the room's
	// difficulty does not send it back as a change.
	difficulty_selector_->select(difficulty_);
	difficulty_selector_->set_disabled(!lobby_owner_);

	// Starts as a copy of all the ids that have rows; each listed player is then struck off, and
	// what is left is no longer in the room. With rows 1, 2 and 3 and a list of 1, 3 and 4, player
	// 4 gains a row and only 2 remains to be removed.
	std::unordered_set<int64_t> stale_ids = players_list_->get_current_players();
	// Without a player list the loop does not run, and every existing row counts as stale.
	const uint32_t entries = players != nullptr ? players->size() : 0;
	for (uint32_t i = 0; i < entries; ++i) {
		const flatsync::LobbyPlayer *entry = players->Get(i);
		const RoomPlayer player = RoomPlayer::from(entry);
		// Without a row (the players list said why) the player is still in
		// the room.
		LobbyPlayer *row = players_list_->get_or_create_lobby_player(player.id);
		if (row != nullptr) {
			populate_lobby_player(entry, row);
		}
		if (player.id == local_player_id_) {
			player_level_label_->set_text(godot::String::num_int64(player.level));
			player_name_label_->set_text(GDStringUtil::to_string(player.name));
			// Only a player who joined an otherwise empty room gets the line here. With others
			// present, process_player_joined writes it when the service announces the join.
			if (!several && just_joined) {
				chat_->add_message(fmt::format("{} has joined the room", player.name), false);
			}
			if (row != nullptr) {
				// Follows populate_lobby_player, which has just set the readiness this text shows.
				row->update_ready_button_text();
			}
		}
		// Struck off even when no row could be made, since the player is in the room either way.
		stale_ids.erase(player.id);
	}
	// Stale rows go before the height, the order and the buttons are worked out, so that players
	// who have left don't count in them.
	players_list_->remove_lobby_players(stale_ids);
	players_list_->update_players_container_height();
	players_list_->sort();
	enable_leave_button_if_applicable();
	enable_start_button_if_applicable();
	return nullptr;
}

// Fills a row from the snapshot's entry. It relies on local_player_id_ and lobby_owner_ being up
// to date, and p_row must not be null; the caller checks that. Every setting is written each time,
// so a row reused from an earlier room keeps none of those values.
LobbyPlayer *LobbyScreen::populate_lobby_player(const flatsync::LobbyPlayer *p_player, LobbyPlayer *p_row) const {
	const RoomPlayer player = RoomPlayer::from(p_player);
	const bool local = player.id == local_player_id_;
	const bool owner = lobby_owner_;
	p_row->set_player_id(player.id);
	p_row->set_local_authority(local);
	p_row->set_player_name(GDStringUtil::to_string(player.name));
	p_row->set_player_name_text_colour(local ? GDColours::BLUE : GDColours::WHITE);
	p_row->set_player_level(player.level);
	// The owner can act on others but not on themselves, and anyone can ready only their own row.
	// For a player who is not the owner, kick and make-owner are off on every row.
	p_row->enable_kick_button(owner && !local);
	p_row->enable_make_owner_button(owner && !local);
	p_row->set_is_lobby_owner(player.is_lobby_owner);
	p_row->set_is_ready(player.is_ready);
	p_row->enable_ready_button(local);
	p_row->set_character_id(player.character_id);
	p_row->set_status_text(player.is_ready ? "Ready" : "Not ready");
	// The colour is read back from the row, so it depends on set_is_ready having run above.
	p_row->set_status_text_colour(p_row->is_ready() ? GDColours::GREEN : GDColours::RED);
	p_row->update_microphone_ui();
	p_row->set_default_boost_slider_value();
	return p_row;
}

LobbyScreen::Reply LobbyScreen::process_game_room_player_changed(
		const flatsync::GameRoomPlayerStateChangedResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED)) {
		return nullptr;
	}
	// Copied once here, so the handlers for the separate states all take the same plain value and
	// need no null check of their own.
	const RoomPlayer player = RoomPlayer::from(p_message->player());
	const flatsync::GameRoomPlayerState state = p_message->state();
	// Requests come back as a success state or a failed one, each with its own handler. The failed
	// ones mostly undo what the screen did when the request was sent, such as a disabled button.
	switch (state) {
		case flatsync::GameRoomPlayerState_PlayerJoined:
			process_player_joined(player);
			break;
		case flatsync::GameRoomPlayerState_PlayerLeave:
			process_player_leave(player);
			break;
		case flatsync::GameRoomPlayerState_Owner:
			process_make_owner_success(player);
			break;
		case flatsync::GameRoomPlayerState_OwnerFailed:
			process_make_owner_failed(player);
			break;
		case flatsync::GameRoomPlayerState_CharacterChanged:
			process_character_changed_success(player);
			break;
		case flatsync::GameRoomPlayerState_CharacterChangedFailed:
			process_character_changed_failed(player);
			break;
		case flatsync::GameRoomPlayerState_Ready:
			process_ready_success(player);
			break;
		case flatsync::GameRoomPlayerState_ReadyFailed:
			process_ready_failed(player);
			break;
		case flatsync::GameRoomPlayerState_Kick:
			process_kick_success(player);
			break;
		case flatsync::GameRoomPlayerState_KickFailed:
			process_kick_failed(player);
			break;
		default:
			// A state without a handler is logged and changes nothing in the lobby.
			SPDLOG_ERROR("Unhandled case for GameRoomPlayerState. Missing branch: {}", EnumUtil::to_string(state));
			break;
	}
	return nullptr;
}

LobbyScreen::Reply LobbyScreen::process_chat_message_received(const flatsync::ChatMessageResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE)) {
		return nullptr;
	}
	const std::string text = text_of(p_message->message());
	const int64_t player_id = p_message->player_id();
	// The message carries only the sender's id, so the name comes from their row. With a row named
	// Ann and the text "hi", the chat shows "Ann: hi". Without a row there is no name to show, and
	// the line is dropped.
	if (LobbyPlayer *row = players_list_->get_lobby_player(player_id).value_or(nullptr); row != nullptr) {
		SPDLOG_INFO("Received a message '{}' of length {} from player: {}", text, text.size(), *row);
		chat_->add_message(fmt::format("{}: {}", GDStringUtil::to_string(row->get_player_name()), text), false);
	} else {
		SPDLOG_WARN("Received a message '{}' of length {} from a non-existent player id: {}. Ignoring the message.", text,
				text.size(), player_id);
	}
	return nullptr;
}

LobbyScreen::Reply LobbyScreen::process_difficulty_changed(const flatsync::DifficultyChangedResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_DIFFICULTY_CHANGED)) {
		return nullptr;
	}
	const int32_t difficulty = p_message->difficulty();
	if (!is_known_difficulty(difficulty)) {
		SPDLOG_WARN("Ignoring the unknown difficulty {}", difficulty);
		// Returns the selector to the difficulty still in force. It is also enabled again for the
		// owner, because on_difficulty_changed disabled it until an answer came.
		difficulty_selector_->select(difficulty_);
		difficulty_selector_->set_disabled(!lobby_owner_);
		return nullptr;
	}
	SPDLOG_INFO("Updated game difficulty to {}", difficulty_name(difficulty));
	difficulty_selector_->select(difficulty);
	difficulty_selector_->set_disabled(!lobby_owner_);
	// Compared before difficulty_ is overwritten below. A player whose screen still has the old
	// value sees the chat line; the owner who made the change already holds the new value and does
	// not, nor does anyone when the same value is sent twice.
	if (difficulty != difficulty_) {
		chat_->add_message(fmt::format("The game difficulty is now set on {} mode", difficulty_name(difficulty)), false);
	}
	difficulty_ = difficulty;
	return nullptr;
}

// Hands the lobby over to the game: checks the player list, fills the session from the message,
// then switches the scene. The online start ends here, both for the owner who asked for it and for
// the other players.
LobbyScreen::Reply LobbyScreen::process_move_to_game_screen(const flatsync::MoveToGameScreenResponse *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN)) {
		return nullptr;
	}
	const auto *players = p_message->players();
	// Settled before the session is touched, so a refusal leaves its contents as they were. A
	// missing list counts as one without the local player.
	const bool with_local_player = players != nullptr &&
			std::any_of(players->begin(), players->end(), [this](const flatsync::GamePlayer *p_entry) {
				return p_entry->player_id() == local_player_id_;
			});
	if (!with_local_player) {
		// A game without this player's own soldier: the player stays here.
		SPDLOG_ERROR("Refusing to start a game without the local player {}", local_player_id_);
		chat_->add_message("Failed to start the game", true);
		// Replaces the "Starting game..." that the owner's request left on the screen.
		set_connection_status("CONNECTED", GDColours::GREEN);
		// The other players never locked their screens, so there is nothing to undo for them.
		if (lobby_owner_) {
			// The owner's start locked the screen.
			unlock_after_failed_start();
		}
		return nullptr;
	}
	int32_t difficulty = p_message->difficulty();
	if (!is_known_difficulty(difficulty)) {
		SPDLOG_WARN("The game's difficulty {} is unknown. Using the room's: {}", difficulty, difficulty_name(difficulty_));
		// The room's own difficulty was checked before it was stored from the service, so it can
		// stand in for a value this game does not know.
		difficulty = difficulty_;
	}
	// Players are added one by one below, so those of an earlier game have to go first.
	session_->clear();
	for (const flatsync::GamePlayer *entry : *players) {
		GamePlayer player = GamePlayer::from(entry);
		// The local player's ownership is taken from the game's own list and not from
		// lobby_owner_, so the session agrees with the players it holds.
		if (player.get_player_id() == local_player_id_) {
			session_->set_is_lobby_owner(player.is_lobby_owner());
		}
		session_->add_player(player);
	}
	session_->set_difficulty(difficulty);
	session_->set_local_player_id(local_player_id_);
	// Last, because the game screen starts from the session filled above.
	LoadingScreen::switch_scene(GAME_SCREEN, get_tree());
	return nullptr;
}

// Turns a refused request into two chat lines, first what failed and then why. A start refused
// because of GAME_ROOM_EVERYONE_READY shows "Failed to start the game." and then "Not everyone is
// ready."
LobbyScreen::Reply LobbyScreen::process_error_request(const flatsync::ResponseError *p_message) {
	if (!has_body(p_message, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ERROR)) {
		return nullptr;
	}
	// Keeps only the low byte, the size of a FlatBuffers union type: 0x0105 would become 0x05. A
	// value that matches no case below gets the general text.
	const auto request_type = static_cast<flatsync::SYNC_MESSAGE_TYPE>(p_message->request_type() & 0xFF);
	const flatsync::Validator validator = p_message->validator();
	const char *general = "An error occurred.";
	switch (request_type) {
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_JOIN_ROOM:
			general = "Failed to join the game game.";
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_LEAVE_ROOM:
			general = "Failed to leave the game room.";
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_GAME_ROOM_PLAYER_CHANGE:
			general = "Failed to update player in game room.";
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_CHAT_MESSAGE:
			general = "Failed to send chat message.";
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_DIFFICULTY_CHANGED:
			general = "Failed to change the game difficulty.";
			break;
		case flatsync::SYNC_MESSAGE_TYPE_REQUEST_START_GAME:
			general = "Failed to start the game.";
			// The start request went out, so the screen is still locked. No game is coming now to
			// replace it, and without this the player could not even leave by the exit button.
			unlock_after_failed_start();
			break;
		default:
			break;
	}
	const std::string detail = get_error_message(validator);
	// Both texts are added whatever the request type, so even an unfamiliar error leaves something
	// in the chat.
	chat_->add_message(general, true);
	chat_->add_message(detail, true);
	SPDLOG_ERROR("Received an error response for request type: {}. Validator: {}. Message: {} {}",
			EnumUtil::to_string(request_type), EnumUtil::to_string(validator), general, detail);
	return nullptr;
}

// A validator names the condition that had to hold, so each text states the opposite or repeats
// the demand. PLAYER_AUTHENTICATED, for one, comes back when the player is not authenticated, and
// GAME_ROOM_IS_NOT_FULL when the room is full.
std::string LobbyScreen::get_error_message(flatsync::Validator p_validator) {
	switch (p_validator) {
		case flatsync::Validator_UNKNOWN:
			return "Unknown error.";
		case flatsync::Validator_PLAYER_AUTHENTICATED:
			return "You are not authenticated.";
		case flatsync::Validator_PLAYER_IS_SAME:
			return "Action must be performed against yourself.";
		case flatsync::Validator_PLAYER_IS_NOT_SAME:
			return "Action must not be performed against yourself.";
		case flatsync::Validator_PLAYER_IS_NOT_BANNED:
			return "You are banned.";
		case flatsync::Validator_PLAYER_IS_A_LOBBY_OWNER:
			return "You are not the lobby owner.";
		case flatsync::Validator_PLAYER_IS_NOT_A_LOBBY_OWNER:
			return "Target player must not be the lobby owner.";
		case flatsync::Validator_ICE_UID_MATCHES:
			return "Request expired.";
		case flatsync::Validator_ICE_SDP_RECEIVED_IS_VALID:
			return "Invalid network credentials.";
		case flatsync::Validator_GAME_ROOM_PLAYER_WANTS_TO_JOIN:
			return "Missing joining player.";
		case flatsync::Validator_GAME_ROOM_EXISTS:
			return "The game room doesn't exist.";
		case flatsync::Validator_GAME_ROOM_IN_STATE:
			return "The game room is not in a valid state.";
		case flatsync::Validator_PLAYER_IN_STATE:
			return "Player is not in a valid state.";
		case flatsync::Validator_GAME_ROOM_EVERYONE_READY:
			return "Not everyone is ready.";
		case flatsync::Validator_JOINING_UNIQUE_GAME_ROOM:
			return "You are already in the game room.";
		case flatsync::Validator_GAME_ROOM_IS_NOT_FULL:
			return "The game room is full.";
		case flatsync::Validator_VALID_CHAT_MESSAGE:
			return "The chat message is not valid.";
		// A validator this switch does not list gets the same words as UNKNOWN, so the caller
		// always has a text to show.
		default:
			return "Unknown error.";
	}
}
