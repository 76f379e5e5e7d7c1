// The lobby screen's side of the ICE negotiation that the Sync service leads
// (one stream between a newcomer and every member of the room), and the start
// of the audio devices for voice chat.
#include "screens/lobby_screen.hpp"

#include "autoload/network_traversal_manager.hpp"
#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "debug_config/game_debug_config.hpp"
#include "multiplayer/juice/sdp_text.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/button.hpp>

#include <spdlog/spdlog.h>

#include <fmt/format.h>

namespace {

// FlatBuffers gives a null pointer for a string field that is absent, so this turns it into an
// empty string and lets callers use the result without a check.
std::string text_of(const flatbuffers::String *p_text) {
	return p_text != nullptr ? p_text->str() : std::string();
}

// Gives the name of a state for the log. The value arrives as a plain integer after the deferred
// call, so it is checked against the first and last state before the cast; outside that range the
// name is empty.
std::string state_name(int32_t p_state) {
	if (p_state < ICEConnectionState::CONNECTING || p_state > ICEConnectionState::FAILED) {
		return {};
	}
	return EnumUtil::to_string(static_cast<ICEConnectionState>(p_state));
}

} // namespace

// Collects what one stream needs. The service's request id becomes the stream id, which ties the
// stream to one negotiation. local_player_id_ must already be set, since it is copied here.
ICEOptions LobbyScreen::make_ice_options(
		int64_t p_player_id, int64_t p_ice_request_id, const GameDebugConfig &p_config) const {
	ICEOptions options;
	options.stream_id = p_ice_request_id;
	options.player_id = p_player_id;
	options.stun_host = p_config.get_stun_host();
	options.stun_port = STUN_PORT;
	// The password goes into the options only; it is never logged or shown.
	options.turn_servers.push_back(ICEOptions::TurnServer{
			p_config.get_turn_host(), TURN_PORT, p_config.get_turn_username(), p_config.get_turn_password() });
	options.local_player_id = local_player_id_;
	return options;
}

bool LobbyScreen::create_nat_stream(int64_t p_player_id, int64_t p_ice_request_id) {
	SPDLOG_INFO("Creating NAT stream for player {}", p_player_id);
	return traversal_manager_->create_stream(
			make_ice_options(p_player_id, p_ice_request_id, GameDebugConfig::get_instance()));
}

// Runs on the side of a member already in the room: opens a stream towards the newcomer. A null
// reply means there is nothing to send yet; on success the answer follows from
// gd_ice_candidate_gathering_complete once the candidates are known. On failure the reply reports
// it at once.
LobbyScreen::Reply LobbyScreen::process_player_is_about_to_join(const flatsync::PlayerIsAboutToJoinResponse *p_message) {
	if (p_message == nullptr) {
		SPDLOG_WARN("Ignoring {} without its body",
				EnumUtil::to_string(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN));
		return nullptr;
	}
	const RoomPlayer player = RoomPlayer::from(p_message->player());
	const int64_t ice_request_id = p_message->ice_request_id();
	chat_->add_message(fmt::format("{} is attempting to join the room...", player.name), false);
	SPDLOG_INFO("Player {} ({}) is about to join the room", player.id, player.name);
	if (create_nat_stream(player.id, ice_request_id)) {
		SPDLOG_INFO("Successfully created NAT stream for player {}", player.id);
		// While the id is in this set enable_start_button_if_applicable keeps the start button
		// disabled, so the owner can't start a game halfway through a join.
		joining_players_.insert(player.id);
		start_button_->set_disabled(true);
		return nullptr;
	}
	SPDLOG_WARN("Failed to create NAT stream for player {}", player.id);
	// Drops whatever was set up for this player before the failure is reported.
	traversal_manager_->disconnect_player(player.id);
	return std::make_unique<sync_events::IceSDPRequest>(false, player.id, ice_request_id);
}

// Opens one stream for each listed player, all under the same request id. The first failure gives
// up the whole attempt: with players 3, 5 and 8 and a failure at 5, the stream for 3 is stopped, 8
// isn't tried and the reply names 5.
LobbyScreen::Reply LobbyScreen::process_create_ice_streams(const flatsync::CreateICEStreamsResponse *p_message) {
	if (p_message == nullptr) {
		SPDLOG_WARN("Ignoring {} without its body",
				EnumUtil::to_string(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CREATE_ICE_STREAMS));
		return nullptr;
	}
	const auto *player_ids = p_message->player_ids();
	const int64_t ice_request_id = p_message->ice_request_id();
	SPDLOG_INFO("Received ICE stream creation response for {} players. ICE request id: {}",
			player_ids != nullptr ? player_ids->size() : 0, ice_request_id);
	// The streams of any earlier negotiation go.
	traversal_manager_->stop_ice_manager();
	// Checked after the stop, so a message without a list still ends the earlier streams.
	if (player_ids == nullptr) {
		return nullptr;
	}
	for (const int64_t player_id : *player_ids) {
		if (create_nat_stream(player_id, ice_request_id)) {
			SPDLOG_INFO("Successfully created NAT stream for player {}", player_id);
			continue;
		}
		SPDLOG_WARN("Failed to create NAT stream for player {}", player_id);
		traversal_manager_->stop_ice_manager();
		return std::make_unique<sync_events::IceSDPRequest>(false, player_id, ice_request_id);
	}
	return nullptr;
}

// Feeds each remote description to the stream made earlier for that player. Unlike
// process_create_ice_streams, a failure drops only the stream that failed: if the second of three
// fails, the first carries on connecting and the reply names the second.
LobbyScreen::Reply LobbyScreen::process_connect_ice_players(const flatsync::IceConnectPlayersResponse *p_message) {
	if (p_message == nullptr) {
		SPDLOG_WARN("Ignoring {} without its body",
				EnumUtil::to_string(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CONNECT_ICE_PLAYERS));
		return nullptr;
	}
	const auto *streams = p_message->streams();
	const int64_t ice_request_id = p_message->ice_request_id();
	SPDLOG_INFO("Attempting to establish ICE connection to {} players", streams != nullptr ? streams->size() : 0);
	if (streams == nullptr) {
		return nullptr;
	}
	for (const flatsync::IceStream *stream : *streams) {
		const int64_t player_id = stream->player_id();
		// A stream without a description gives an empty string here, so c_str() is still valid.
		const std::string sdp = text_of(stream->sdp());
		if (traversal_manager_->connect_ice_player(player_id, sdp.c_str())) {
			continue;
		}
		// The remaining streams are not tried.
		SPDLOG_WARN("Failed to connect to player {} using SDP '{}'", player_id, sdp_text::redact_ice_password(sdp));
		traversal_manager_->disconnect_player(player_id);
		return std::make_unique<sync_events::IceConnectionStatus>(player_id, false, ice_request_id);
	}
	// The outcome arrives through the state callback.
	return nullptr;
}

// Handles a failed join for both sides: the player who failed sees a message about themselves, the
// others see the name of that player.
LobbyScreen::Reply LobbyScreen::process_ice_player_failed_to_join_game_room(
		const flatsync::IcePlayerFailedToJoinGameRoomResponse *p_message) {
	if (p_message == nullptr) {
		SPDLOG_WARN("Ignoring {} without its body",
				EnumUtil::to_string(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM));
		return nullptr;
	}
	const RoomPlayer failed = RoomPlayer::from(p_message->failed_player());
	const RoomPlayer cause = RoomPlayer::from(p_message->cause_player());
	const std::string room_key = text_of(p_message->room_key());
	SPDLOG_WARN("The player {} ({}) failed to join the game room {} because of player {} ({})", failed.id, failed.name,
			room_key, cause.id, cause.name);
	if (failed.id == local_player_id_) {
		chat_->add_message(fmt::format("You failed to join the room {}. Caused by: {}", room_key, cause.name), true);
	} else {
		chat_->add_message(fmt::format("{} failed to join the room. Caused by: {}", failed.name, cause.name), true);
	}
	traversal_manager_->disconnect_player(failed.id);
	// The id must leave the set before the start button is recomputed, or the failed player would
	// go on blocking the start.
	joining_players_.erase(failed.id);
	enable_start_button_if_applicable();
	return nullptr;
}

// The transport's threads, possibly under the transport's own lock: only the
// three values cross to the main thread, in a deferred call.
void LobbyScreen::ice_candidate_gathering_complete(int64_t p_player_id, int64_t p_ice_request_id, bool p_success) {
	call_deferred(FunctionNameResolver::resolve<LobbyScreen, &LobbyScreen::gd_ice_candidate_gathering_complete>(),
			p_player_id, p_ice_request_id, p_success);
}

// The state crosses as an int32_t because the arguments of a deferred call travel as Variants.
// gd_ice_candidate_state_changed is found by name, so it must stay bound in _bind_methods.
void LobbyScreen::ice_candidate_state_changed(int64_t p_player_id, int64_t p_ice_request_id, ICEConnectionState p_state) {
	call_deferred(FunctionNameResolver::resolve<LobbyScreen, &LobbyScreen::gd_ice_candidate_state_changed>(),
			p_player_id, p_ice_request_id, static_cast<int32_t>(p_state));
}

// The main thread's half of the gathering callback: sends the local description to the service, or
// reports that there is none. A failure is sent too, so that the service isn't left waiting for
// this player.
void LobbyScreen::gd_ice_candidate_gathering_complete(int64_t p_player_id, int64_t p_ice_request_id, bool p_success) {
	const int64_t expected = traversal_manager_->get_ice_request_id(p_player_id);
	// A deferred call may arrive after its negotiation was replaced. If the player's stream now
	// belongs to request 42, a late result for 41 is dropped here and can't be sent as the answer
	// to 42.
	if (expected != p_ice_request_id) {
		SPDLOG_ERROR("ICE UID mismatch when gathering complete. Expected: {}. Actual: {}", expected, p_ice_request_id);
		SPDLOG_WARN("Ignoring ICE candidate gathering complete for player {} with success: {}", p_player_id, p_success);
		return;
	}
	bool success = p_success;
	std::string sdp;
	if (success) {
		if (std::optional<std::string> local = traversal_manager_->get_ice_sdp_string(p_player_id); local.has_value()) {
			sdp = std::move(*local);
			SPDLOG_INFO("ICE candidate gathering complete for player {} on ICE id {}", p_player_id, p_ice_request_id);
		} else {
			success = false;
			SPDLOG_ERROR("Failed to get ICE SDP string for player {} as it's empty on ICE id {}", p_player_id,
					p_ice_request_id);
		}
	}
	// Success needs both a description and a stream that still exists. If the stream has gone, the
	// result becomes a failure and the id is sent as 0.
	const std::optional<int64_t> stream_id = traversal_manager_->get_stream_id(p_player_id);
	if (success && stream_id.has_value()) {
		// The description's ICE password is a credential: it is not logged.
		SPDLOG_INFO("Successfully gathered ICE candidates for player {}: {}", p_player_id,
				sdp_text::redact_ice_password(sdp));
	} else {
		success = false;
		SPDLOG_WARN("Failed to gather ICE candidates for player {} on ICE id {}", p_player_id, p_ice_request_id);
	}
	sync_manager_->send(sync_events::IceSDPRequest(success, std::move(sdp), p_player_id, stream_id.value_or(0)));
}

// Reports the outcome of a connection to the service. CONNECTING is no outcome and is ignored,
// CONNECTED counts as a success only if the stream still has an id, and every other value is
// reported as a failure. Late calls from a replaced negotiation are dropped by the same id check
// as for gathering.
void LobbyScreen::gd_ice_candidate_state_changed(int64_t p_player_id, int64_t p_ice_request_id, int32_t p_connection_state) {
	const std::string name = state_name(p_connection_state);
	const int64_t expected = traversal_manager_->get_ice_request_id(p_player_id);
	if (expected != p_ice_request_id) {
		SPDLOG_ERROR("ICE UID mismatch when ICE state changed. Expected: {}. Actual: {}", expected, p_ice_request_id);
		SPDLOG_WARN("Ignoring ICE candidate state changed for player {} with state: {}", p_player_id, name);
		return;
	}
	if (p_connection_state == ICEConnectionState::CONNECTING) {
		return;
	}
	const std::optional<int64_t> stream_id = traversal_manager_->get_stream_id(p_player_id);
	if (p_connection_state == ICEConnectionState::CONNECTED) {
		SPDLOG_INFO("ICE connection state changed to {} for player {} on ICE id {}", name, p_player_id, p_ice_request_id);
		sync_manager_->send(sync_events::IceConnectionStatus(p_player_id, stream_id.has_value(), stream_id.value_or(0)));
		return;
	}
	SPDLOG_WARN("ICE connection state changed to {} for player {} on ICE id {}", name, p_player_id, p_ice_request_id);
	sync_manager_->send(sync_events::IceConnectionStatus(p_player_id, false, stream_id.value_or(0)));
}

// Starts both audio devices if the settings allow voice chat. The device information is refreshed
// first, because the two start methods look their devices up in it; if that fails, neither is
// started.
void LobbyScreen::initialise_voice_chat() {
	if (!settings_->is_voice_chat_enabled()) {
		SPDLOG_INFO("Voice chat is disabled");
		return;
	}
	const auto [index, name] = settings_->get_preferred_capture_device();
	SPDLOG_INFO("Voice chat is enabled on capture device index: {} and device: {}", index, name);
	if (!voice_chat_->update_device_info()) {
		SPDLOG_ERROR("Failed to update audio devices info");
		return;
	}
	start_mic_capture();
	start_playback_device();
}

// Prefers the device from the settings and falls back to the default one. The index and the name
// must both match, since an index alone may point to another device after one is plugged in or
// removed. A fallback changes only the local copies, so the stored preference is kept.
void LobbyScreen::start_mic_capture() {
	auto [index, name] = settings_->get_preferred_capture_device();
	if (voice_chat_->has_capture_device(index, name)) {
		SPDLOG_INFO("Capture device '{}' is available at index {}", name, index);
	} else if (const auto fallback = voice_chat_->get_default_capture_device(); fallback.has_value()) {
		SPDLOG_WARN("Capture device '{}' at index {} is not available. Using default device: '{}' at index {}", name, index,
				fallback->second, fallback->first);
		index = fallback->first;
		name = fallback->second;
	}
	// With neither the preferred nor a default device found, the preferred index is still tried,
	// and a failure is only logged. Playback is started separately, so it doesn't depend on the
	// microphone.
	if (voice_chat_->start_capture_device(index)) {
		SPDLOG_INFO("Successfully started capture device: {} at index {}", name, index);
	} else {
		SPDLOG_ERROR("Failed to start capture device: {} at index {}", name, index);
	}
}

// Follows the same choice as start_mic_capture, but for the sound of the other players: preferred
// device, then the default, then the preferred index as a last try.
void LobbyScreen::start_playback_device() {
	auto [index, name] = settings_->get_preferred_playback_device();
	if (voice_chat_->has_playback_device(index, name)) {
		SPDLOG_INFO("Playback device '{}' is available at index {}", name, index);
	} else if (const auto fallback = voice_chat_->get_default_playback_device(); fallback.has_value()) {
		SPDLOG_WARN("Playback device '{}' at index {} is not available. Using default device: '{}' at index {}", name,
				index, fallback->second, fallback->first);
		index = fallback->first;
		name = fallback->second;
	}
	if (voice_chat_->start_playback_device(index)) {
		SPDLOG_INFO("Successfully started playback device: {} at index {}", name, index);
	} else {
		SPDLOG_ERROR("Failed to start playback device: {} at index {}", name, index);
	}
}
