/*
 * Runs a match from the moment the screen enters the tree until the switch to the game-over scene.
 * Entering the tree fetches the autoloads and managers, registers the managers with the sync
 * coordinator and the message bus, and then creates the soldiers of the session's players; leaving
 * it undoes the coordinator registrations. A match can end through the countdown on the lobby
 * owner's side, a game-over message or closed link from the sync service, or the loss of the lobby
 * owner. These routes meet in end_game, which lets the first one through and stores the reason in
 * the session before the scene changes.
 */
#include "screens/game_screen.hpp"

#include "assets/combat/falling_spears_manager.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "assets/characters/roman_soldier.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "util/enum_util.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "voice_chat/voice_chat.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <spdlog/spdlog.h>

namespace {

// These names serve both _bind_methods and the Callables built in _enter_tree and _ready, so the
// registered and the connected name of a handler cannot drift apart.
const char *const GAME_OVER_TIMER_HANDLER =
		FunctionNameResolver::resolve<GameScreen, &GameScreen::on_game_over_timer_tick>();
const char *const PLAYER_DISCONNECTED_HANDLER =
		FunctionNameResolver::resolve<GameScreen, &GameScreen::on_player_disconnected>();
const char *const MIC_TOGGLED_HANDLER = FunctionNameResolver::resolve<GameScreen, &GameScreen::on_mic_toggled>();

} // namespace

// Makes the handlers reachable by name, which the string-based Callables need. The four sync
// handlers are registered under the signal's name instead of the method's, because
// register_networking_services uses one string for both signal and target.
void GameScreen::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SyncManager::SIGNAL_CONNECTED), &GameScreen::sync_on_connect);
	godot::ClassDB::bind_method(godot::D_METHOD(SyncManager::SIGNAL_ERROR, "error"), &GameScreen::sync_on_error);
	godot::ClassDB::bind_method(
			godot::D_METHOD(SyncManager::SIGNAL_MESSAGE_RECEIVED, "message"), &GameScreen::sync_on_message);
	godot::ClassDB::bind_method(godot::D_METHOD(SyncManager::SIGNAL_DISCONNECTED), &GameScreen::sync_on_close);
	godot::ClassDB::bind_method(godot::D_METHOD(GAME_OVER_TIMER_HANDLER), &GameScreen::on_game_over_timer_tick);
	godot::ClassDB::bind_method(
			godot::D_METHOD(PLAYER_DISCONNECTED_HANDLER, "player_id"), &GameScreen::on_player_disconnected);
	godot::ClassDB::bind_method(godot::D_METHOD(MIC_TOGGLED_HANDLER, "is_enabled"), &GameScreen::on_mic_toggled);
}

GameScreen::GameScreen() :
		message_bus_(std::make_unique<FunctionalGameMessageBus>()) {}

// Resetting in the body comes before the member destructors run, so this order holds however the
// members are declared.
GameScreen::~GameScreen() {
	// The bus before the soldier manager it refers to.
	message_bus_.reset();
}

// The order matters: the managers are looked up before the two register methods hand them out, and
// coordinator_ is set inside register_networking_services, so the traffic baseline can be read
// only after that call.
void GameScreen::_enter_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	// Also requests the loading scene, without which the switch in end_game would be refused.
	// _exit_tree has to unload the same list.
	LoadingScreen::preload({ GAME_OVER_SCREEN });
	sync_manager_ = get_node<SyncManager>(autoload_paths::SYNC_MANAGER_PATH);
	session_ = get_node<GameSessionData>(autoload_paths::SESSION_DATA_PATH);
	signal_carrier_ = get_node<GlobalSignalCarrier>(autoload_paths::SIGNAL_CARRIER_PATH);
	traversal_manager_ = get_node<NetworkTraversalManager>(autoload_paths::TRAVERSAL_MANAGER_PATH);
	voice_chat_ = get_node<VoiceChat>(autoload_paths::VOICE_CHAT_PATH);
	if (voice_chat_ != nullptr) {
		if (session_->is_playing_online()) {
			voice_chat_->set_audio_process_mode(AudioProcessManager::AudioProcessMode::SEND);
		} else {
			voice_chat_->stop_all_devices();
		}
	}
	GDUtil::connect(signal_carrier_, GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED,
			godot::Callable(this, PLAYER_DISCONNECTED_HANDLER), 0);
	gold_manager_ = get_node<GoldManager>("GoldManager");
	enemy_manager_ = get_node<EnemyManager>("EnemyManager");
	spears_manager_ = get_node<FallingSpearsManager>("FallingSpearsManager");
	heartbeat_manager_ = get_node<HeartbeatManager>("HeartbeatManager");
	register_networking_services();
	register_game_objects_with_message_bus();
	spawn_players();
	// Baselines for log_game_traffic, taken last so that the logged figures leave out what was
	// sent before the screen was set up.
	started_at_ = std::chrono::steady_clock::now();
	traffic_at_start_ = coordinator_->get_sent_traffic();
	if (voice_chat_ != nullptr) {
		voice_at_start_ = voice_chat_->get_voice_packet_counts();
	}
}

// Logs differences from the baselines, since the counters are not reset for a match: with 120
// voice packets sent at the start and 500 now, it reports 380.
void GameScreen::log_game_traffic() const {
	const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started_at_;
	SPDLOG_INFO("Game traffic sent in {:.1f} s: {}", seconds.count(),
			describe_traffic(traffic_since(traffic_at_start_, coordinator_->get_sent_traffic())));
	// Without voice chat the baseline is subtracted from itself, so both voice counts come out as
	// 0.
	const VoicePacketCounts voice = voice_chat_ != nullptr ? voice_chat_->get_voice_packet_counts() : voice_at_start_;
	SPDLOG_INFO("Voice packets in the game: {} sent, {} received", voice.sent - voice_at_start_.sent,
			voice.received - voice_at_start_.received);
}

// Needs the manager pointers set. The soldier manager is registered as an observer alone, the
// others both as sync and as observer. A registration added here needs its counterpart in
// _exit_tree, because the coordinator is an autoload and the managers go with the screen.
void GameScreen::register_networking_services() {
	coordinator_ = get_node<GameSyncCoordinator>(autoload_paths::COORDINATOR_PATH);
	coordinator_->reclaim_ice_callbacks();
	coordinator_->register_observer(soldier_manager_);
	coordinator_->register_sync(enemy_manager_);
	coordinator_->register_observer(enemy_manager_);
	coordinator_->register_sync(spears_manager_);
	coordinator_->register_observer(spears_manager_);
	coordinator_->register_sync(gold_manager_);
	coordinator_->register_observer(gold_manager_);
	coordinator_->register_sync(heartbeat_manager_);
	coordinator_->register_observer(heartbeat_manager_);

	// Each string is both the signal and the name its handler was bound under, so a signal added
	// here also needs a binding under its own name in _bind_methods.
	for (const char *signal : { SyncManager::SIGNAL_CONNECTED, SyncManager::SIGNAL_MESSAGE_RECEIVED,
				 SyncManager::SIGNAL_ERROR, SyncManager::SIGNAL_DISCONNECTED }) {
		GDUtil::connect(sync_manager_, signal, godot::Callable(this, signal), 0);
	}
}

void GameScreen::register_game_objects_with_message_bus() {
	message_bus_->register_source(session_)
			.register_source(gold_manager_)
			.register_source(enemy_manager_)
			.register_source(&soldier_manager_)
			.register_source(spears_manager_)
			.register_source(heartbeat_manager_);
}

// The soldiers become children of the root window and not of this screen, so freeing the screen
// does not free them; LoadingScreen::clear_previous_screen works on the root's children. A soldier
// that cannot be created is logged and skipped, and the other players still get theirs.
void GameScreen::spawn_players() {
	const godot::Node *spawn_points = get_node<godot::Node>("SpawnPoints");
	const int32_t spawn_count = spawn_points != nullptr ? spawn_points->get_child_count() : 0;
	godot::Window *root = get_tree()->get_root();
	for (const auto &[player_id, player] : session_->get_players()) {
		const bool local = player_id == session_->get_local_player_id();
		const int32_t index = player.get_spawn_index();
		// A scene without a usable spawn point puts the soldier at the origin.
		godot::Vector3 position;
		if (spawn_count > 0) {
			// An index out of range falls back to the first point: with 4 points, index 2 is used
			// as it is, while -1 and 4 both become 0. A child that is not a Node3D leaves the
			// position at the origin.
			const auto *spawn_point = godot::Object::cast_to<godot::Node3D>(
					spawn_points->get_child(index >= 0 && index < spawn_count ? index : 0));
			if (spawn_point != nullptr) {
				position = spawn_point->get_position();
			}
		}
		RomanSoldier *soldier = soldier_manager_.create_roman_soldier(player_id, local);
		if (soldier == nullptr) {
			SPDLOG_ERROR("Could not create the soldier of player {}", player_id);
			continue;
		}
		root->add_child(soldier);
		soldier->set_camera_current(local);
		soldier->set_player_name(player.get_username());
		soldier->set_position(position);
		// A remote soldier starts where it stands instead of gliding from the
		// origin.
		soldier->set_remote_position(position);
	}
}

void GameScreen::_ready() {
	fps_label_ = get_node<godot::Label>("FPSCounterLabel");
	heartbeat_manager_ = get_node<HeartbeatManager>("HeartbeatManager");
	time_remaining_label_ = get_node<godot::Label>("TimeRemainingLabel");
	mic_toggle_ = get_node<MicToggle>("MicToggleContainer/MicToggle");
	// The toggle opens in the state voice chat was left in, or off when there is no voice chat.
	mic_toggle_->set_default_enabled(voice_chat_ != nullptr && voice_chat_->is_process_capture_data());
	GDUtil::connect(mic_toggle_, "signal_mic_capture_toggle", godot::Callable(this, MIC_TOGGLED_HANDLER), 0);
	game_over_timer_ = get_node<godot::Timer>("GameOverTimer");
	GDUtil::connect(game_over_timer_, "timeout", godot::Callable(this, GAME_OVER_TIMER_HANDLER), 0);
}

void GameScreen::_process(double /*p_delta*/) {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	const auto fps = static_cast<int64_t>(godot::Engine::get_singleton()->get_frames_per_second());
	fps_label_->set_text(godot::String("FPS: ") + godot::String::num_int64(fps));
}

void GameScreen::_physics_process(double /*p_delta*/) {}

void GameScreen::on_mic_toggled(bool p_is_enabled) {
	if (voice_chat_ != nullptr) {
		voice_chat_->set_process_capture_data(p_is_enabled);
	}
}

// The label itself holds the countdown, so its text must stay a plain number. From "3" two ticks
// write 2 and 1, and the third stops the timer with 1 still on screen. An empty label parses as 0
// and ends the countdown at the next tick.
void GameScreen::on_game_over_timer_tick() {
	const int64_t remaining = time_remaining_label_->get_text().to_int();
	if (remaining < 2) {
		game_over_timer_->stop();
		// Another player waits for the Sync service's game-over message.
		if (is_lobby_owner()) {
			end_game(GameSessionData::REASON_TIME_OVER);
		}
		return;
	}
	time_remaining_label_->set_text(godot::String::num_int64(remaining - 1));
}

// Reached both from the signal carrier and from sync_player_disconnected, so one departure can be
// reported twice. When remove_player returns false, the rest is skipped and the managers are not
// told again.
void GameScreen::on_player_disconnected(int64_t p_player_id) {
	// The local player is never taken out of its own game by a report.
	if (p_player_id == session_->get_local_player_id()) {
		SPDLOG_WARN("Ignoring the disconnection of the local player: {}", p_player_id);
		return;
	}
	// Read before the removals, so that the check at the end compares with the owner as it was
	// when the report came in.
	const int64_t lobby_owner_id = session_->get_lobby_owner_id();
	traversal_manager_->disconnect_player(p_player_id);
	if (!soldier_manager_.remove_player(p_player_id)) {
		return;
	}
	enemy_manager_->player_disconnected(p_player_id);
	heartbeat_manager_->player_disconnected(p_player_id);
	if (p_player_id == lobby_owner_id) {
		SPDLOG_WARN("Lobby owner disconnected. Stopping the game");
		end_game(GameSessionData::REASON_HOST_DISCONNECTED);
	}
}

// The first caller wins: once the countdown has ended the game, a connection that closes
// afterwards cannot replace the reason. The reason is stored before the switch, because the
// session outlives this screen.
void GameScreen::end_game(GameSessionData::REASON_FINISHED p_reason) {
	if (game_ending_) {
		return;
	}
	game_ending_ = true;
	session_->set_reason_for_game_finishing(p_reason);
	LoadingScreen::switch_scene(GAME_OVER_SCREEN, get_tree());
}

void GameScreen::sync_on_connect() {
	SPDLOG_CRITICAL("Sync connected but no connection attempt should have been made. Ignoring...");
}

void GameScreen::sync_on_error(const godot::String &p_error) {
	SPDLOG_ERROR("Synced received error: {}", p_error.utf8().get_data());
}

void GameScreen::sync_on_message(const godot::PackedByteArray &p_message) {
	// The game is over once the switch has begun; the screen leaves at the end
	// of the frame.
	if (game_ending_) {
		return;
	}
	// Bytes that yield no message are dropped without a reply or a log entry here.
	const auto message = sync_manager_->get_sync_message(p_message);
	if (!message.has_value()) {
		return;
	}
	const flatsync::SyncMessage *sync_message = *message;
	switch (sync_message->message_type()) {
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER:
			// A FlatBuffers union accessor gives null when the body is missing or of another type,
			// so the check lets sync_game_over read the response freely.
			if (const auto *response = sync_message->message_as_RESPONSE_GAME_OVER(); response != nullptr) {
				sync_game_over(response);
			}
			break;
		case flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED:
			if (const auto *response = sync_message->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED();
					response != nullptr) {
				sync_player_disconnected(response);
			}
			break;
		default:
			SPDLOG_WARN("Ignoring message: {}", EnumUtil::to_string(sync_message->message_type()));
			break;
	}
}

// The close has consequences only during a running online game. Offline, or once end_game has
// begun, it is logged and nothing more happens.
void GameScreen::sync_on_close() {
	SPDLOG_ERROR("Connection to sync services closed");
	if (game_ending_ || !session_->is_playing_online()) {
		return;
	}
	SPDLOG_WARN("Stopping the game due to sync connection failure");
	end_game(GameSessionData::REASON_CONNECTION_LOST);
}

// Only PlayerLeave is acted on; other states are logged and ignored. A message without a player is
// passed on with id 0.
void GameScreen::sync_player_disconnected(const flatsync::GameRoomPlayerStateChangedResponse *p_response) {
	const flatsync::GameRoomPlayerState state = p_response->state();
	if (state != flatsync::GameRoomPlayerState_PlayerLeave) {
		SPDLOG_WARN("Ignoring player state change message: {}", EnumUtil::to_string(state));
		return;
	}
	const int64_t player_id = p_response->player() != nullptr ? p_response->player()->player_id() : 0;
	SPDLOG_INFO("Player disconnected (from Sync): {}", player_id);
	on_player_disconnected(player_id);
}

void GameScreen::sync_game_over(const flatsync::GameOverResponse *p_response) {
	const int32_t score = p_response->score();
	SPDLOG_INFO("Game over message received from Sync with score {}", score);
	// The score has to be in the session before end_game starts the switch.
	session_->set_game_score(score);
	end_game(GameSessionData::REASON_TIME_OVER);
}

bool GameScreen::is_lobby_owner() const {
	return session_->is_lobby_owner();
}

// Mirrors _enter_tree. The traffic is logged here because coordinator_ and voice_chat_ are still
// at hand, and the unregister calls come before the managers are freed.
void GameScreen::_exit_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	LoadingScreen::unload({ GAME_OVER_SCREEN });
	log_game_traffic();
	traversal_manager_->clear_callbacks();
	coordinator_->unregister_observer(soldier_manager_);
	coordinator_->unregister_sync(enemy_manager_);
	coordinator_->unregister_observer(enemy_manager_);
	coordinator_->unregister_sync(spears_manager_);
	coordinator_->unregister_observer(spears_manager_);
	coordinator_->unregister_sync(gold_manager_);
	coordinator_->unregister_observer(gold_manager_);
	coordinator_->unregister_sync(heartbeat_manager_);
	coordinator_->unregister_observer(heartbeat_manager_);
}
