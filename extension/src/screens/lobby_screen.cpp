// The lobby screen's layout, connection states and button rules.
#include "screens/lobby_screen.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"
#include "util/random_util.hpp"
#include "voice_chat/voice_chat.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <spdlog/spdlog.h>

#include <fmt/format.h>

namespace {

// Gives the name of a method from its pointer. Binding and connecting both go through it, so a
// handler has the same name in both places.
template <auto Method>
constexpr const char *handler() {
	return FunctionNameResolver::resolve<LobbyScreen, Method>();
}

} // namespace

// A handler must be bound here before a Callable made from its name can reach it, so a connection
// added in _ready needs an entry in this list. The strings after the method name label the
// arguments.
void LobbyScreen::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::sync_on_connect>()), &LobbyScreen::sync_on_connect);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::sync_on_message>(), "message"), &LobbyScreen::sync_on_message);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::sync_on_error>(), "error"), &LobbyScreen::sync_on_error);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::sync_on_close>()), &LobbyScreen::sync_on_close);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_request_join_room>()), &LobbyScreen::on_request_join_room);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_request_leave_room>()), &LobbyScreen::on_request_leave_room);
	ClassDB::bind_method(
			D_METHOD(handler<&LobbyScreen::on_request_kick_player>(), "player_id"), &LobbyScreen::on_request_kick_player);
	ClassDB::bind_method(
			D_METHOD(handler<&LobbyScreen::on_request_ready_player>(), "player_id"), &LobbyScreen::on_request_ready_player);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_request_make_owner_player>(), "player_id"),
			&LobbyScreen::on_request_make_owner_player);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_request_change_character>(), "player_id", "character_id"),
			&LobbyScreen::on_request_change_character);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_player_microphone_volume_changed>(), "player_id", "mic_volume"),
			&LobbyScreen::on_player_microphone_volume_changed);
	ClassDB::bind_method(
			D_METHOD(handler<&LobbyScreen::on_request_send_message>()), &LobbyScreen::on_request_send_message);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_typing>(), "is_typing"), &LobbyScreen::on_typing);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_difficulty_changed>()), &LobbyScreen::on_difficulty_changed);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_request_start_game>()), &LobbyScreen::on_request_start_game);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_request_exit>()), &LobbyScreen::on_request_exit);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::gd_ice_candidate_gathering_complete>(), "player_id", "success"),
			&LobbyScreen::gd_ice_candidate_gathering_complete);
	ClassDB::bind_method(
			D_METHOD(handler<&LobbyScreen::gd_ice_candidate_state_changed>(), "player_id", "connection_state"),
			&LobbyScreen::gd_ice_candidate_state_changed);
	ClassDB::bind_method(D_METHOD(handler<&LobbyScreen::on_mic_toggled>(), "is_enabled"), &LobbyScreen::on_mic_toggled);
}

LobbyScreen::LobbyScreen() :
		os_api_(OsAPIFactory::get_os_api()) {}

LobbyScreen::~LobbyScreen() {
	joining_players_.clear();
	os_api_.reset();
}

// Puts the shared services into a known state before the screen is built, since they are autoloads
// and keep running between screens. The callbacks are cleared before the ICE manager stops, so
// none set by an earlier screen is left when it does.
void LobbyScreen::_enter_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	sync_manager_ = get_node<SyncManager>(autoload_paths::SYNC_MANAGER_PATH);
	auto *traversal_manager = get_node<NetworkTraversalManager>(autoload_paths::TRAVERSAL_MANAGER_PATH);
	traversal_manager->clear_callbacks();
	traversal_manager->stop_ice_manager();
	traversal_manager_ = traversal_manager;
	session_ = get_node<GameSessionData>(autoload_paths::SESSION_DATA_PATH);
	coordinator_ = get_node<GameSyncCoordinator>(autoload_paths::COORDINATOR_PATH);
	settings_ = get_node<Settings>(autoload_paths::SETTINGS_PATH);
	auto *voice_chat = get_node<VoiceChat>(autoload_paths::VOICE_CHAT_PATH);
	voice_chat->stop_all_devices();
	voice_chat_ = voice_chat;
	// Capture processing starts off on each visit to the lobby, whatever state the screen before
	// left it in.
	voice_chat_->set_process_capture_data(false);
	voice_chat_->set_audio_process_mode(AudioProcessManager::AudioProcessMode::DISCARD);
	// Home is the target of a cancelled lobby and the game that of a started one. The call also
	// requests the loading scene, which either switch needs.
	LoadingScreen::preload({ HOME_SCREEN, GAME_SCREEN });
}

void LobbyScreen::_exit_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	// The transport's threads must not reach a freed screen: this screen's
	// two functions go with it (the message function stays the
	// coordinator's).
	if (traversal_manager_ != nullptr) {
		traversal_manager_->clear_callbacks_of(this);
	}
	// The same list as in _enter_tree, so that both requests are collected whichever scene came
	// next.
	LoadingScreen::unload({ HOME_SCREEN, GAME_SCREEN });
}

// Works in three stages: find the widgets and connect their signals, put them all into the loading
// state, then turn to the sync service. set_loading touches nearly every widget, so it cannot move
// ahead of the lookups, and the network comes last so that its answers meet a finished screen.
void LobbyScreen::_ready() {
	godot::Node *top_bar = get_node<godot::Node>("TopBar");
	mic_toggle_ = top_bar->get_node<MicToggle>("MicToggle");
	GDUtil::connect(mic_toggle_, "signal_mic_capture_toggle",
			godot::Callable(this, handler<&LobbyScreen::on_mic_toggled>()), 0);
	room_connector_ = top_bar->get_node<LobbyRoomConnector>("LobbyRoomConnector");
	GDUtil::connect(room_connector_, "signal_is_focus_typing", godot::Callable(this, handler<&LobbyScreen::on_typing>()), 0);
	GDUtil::connect(room_connector_, "join_button_clicked",
			godot::Callable(this, handler<&LobbyScreen::on_request_join_room>()), 0);
	GDUtil::connect(room_connector_, "leave_button_clicked",
			godot::Callable(this, handler<&LobbyScreen::on_request_leave_room>()), 0);

	if (!GDUtil::is_editor_mode()) {
		// _enter_tree cleared the transport's callbacks, so the coordinator takes its own back
		// here. The two functions of this screen are set afterwards.
		coordinator_->reclaim_ice_callbacks();
		// Called on the transport's threads; see lobby_screen_ice.cpp.
		traversal_manager_->set_on_candidate_gathering_complete(
				[this](int64_t p_player_id, int64_t p_ice_request_id, bool p_success) {
					ice_candidate_gathering_complete(p_player_id, p_ice_request_id, p_success);
				},
				this);
		// The trailing this marks the owner of the function. clear_callbacks_of(this) in
		// _exit_tree uses the same pointer to drop it, so the mark and the captured screen have to
		// stay the same object.
		traversal_manager_->set_on_candidate_state_changed(
				[this](int64_t p_player_id, int64_t p_ice_request_id, ICEConnectionState p_state) {
					ice_candidate_state_changed(p_player_id, p_ice_request_id, p_state);
				},
				this);
	}

	player_name_label_ = top_bar->get_node<godot::Label>("PlayerNameLabel");
	player_level_label_ = top_bar->get_node<godot::Label>("PlayerLevel");
	godot::Node *bottom_bar = get_node<godot::Node>("BottomBar");
	connection_status_label_ = bottom_bar->get_node<godot::Label>("ConnectionStatusLabel");
	exit_button_ = bottom_bar->get_node<godot::Button>("ExitButton");
	GDUtil::connect(exit_button_, "pressed", godot::Callable(this, handler<&LobbyScreen::on_request_exit>()), 0);
	difficulty_selector_ = bottom_bar->get_node<godot::OptionButton>("DifficultySelector");
	GDUtil::connect(difficulty_selector_, "item_selected",
			godot::Callable(this, handler<&LobbyScreen::on_difficulty_changed>()), 0);
	start_button_ = bottom_bar->get_node<godot::Button>("StartButton");
	GDUtil::connect(start_button_, "pressed", godot::Callable(this, handler<&LobbyScreen::on_request_start_game>()), 0);

	godot::Node *scroll_container = get_node_or_null("LobbyPlayersScrollContainer");
	players_list_ = scroll_container != nullptr ? scroll_container->get_node<LobbyPlayersList>("LobbyPlayersList") : nullptr;
	// The list speaks for its rows and passes the player id along, so these connections are made
	// once and need no change when players come and go.
	GDUtil::connect(players_list_, "kick_button_pressed",
			godot::Callable(this, handler<&LobbyScreen::on_request_kick_player>()), 0);
	GDUtil::connect(players_list_, "ready_button_pressed",
			godot::Callable(this, handler<&LobbyScreen::on_request_ready_player>()), 0);
	GDUtil::connect(players_list_, "owner_button_pressed",
			godot::Callable(this, handler<&LobbyScreen::on_request_make_owner_player>()), 0);
	GDUtil::connect(players_list_, "character_changed",
			godot::Callable(this, handler<&LobbyScreen::on_request_change_character>()), 0);
	GDUtil::connect(players_list_, "mic_volume_changed",
			godot::Callable(this, handler<&LobbyScreen::on_player_microphone_volume_changed>()), 0);

	chat_ = get_node<LobbyChatInterface>("LobbyChatInterface");
	GDUtil::connect(chat_, "signal_new_message_received",
			godot::Callable(this, handler<&LobbyScreen::on_request_send_message>()), 0);
	GDUtil::connect(chat_, "signal_is_focus_typing", godot::Callable(this, handler<&LobbyScreen::on_typing>()), 0);

	local_player_id_ = 0;
	set_loading();

	if (!GDUtil::is_editor_mode()) {
		// The four signals are connected before start is called below, so that no event of the new
		// connection is missed.
		GDUtil::connect(sync_manager_, SyncManager::SIGNAL_CONNECTED,
				godot::Callable(this, handler<&LobbyScreen::sync_on_connect>()), 0);
		GDUtil::connect(sync_manager_, SyncManager::SIGNAL_MESSAGE_RECEIVED,
				godot::Callable(this, handler<&LobbyScreen::sync_on_message>()), 0);
		GDUtil::connect(sync_manager_, SyncManager::SIGNAL_ERROR,
				godot::Callable(this, handler<&LobbyScreen::sync_on_error>()), 0);
		GDUtil::connect(sync_manager_, SyncManager::SIGNAL_DISCONNECTED,
				godot::Callable(this, handler<&LobbyScreen::sync_on_close>()), 0);
		// An open link is the case after a game, when the player returns to the lobby. No
		// connected signal will follow, so the authentication request is sent from here instead of
		// waiting for one.
		if (sync_manager_->is_connected()) {
			SPDLOG_INFO("Sync service is already connected and the game is up to date. Sending authentication request...");
			// No welcome comes on a link that stayed open, and entering the
			// tree stopped the devices: voice starts here instead.
			initialise_voice_chat();
			// The request is a temporary that lives until the end of this statement.
			sync_manager_->send(*generate_authentication_request());
		} else {
			sync_manager_->start();
		}
		// Keeps the play-again flag that the authentication answer reads.
		session_->clear();
	}
	// The speaking marks are updated in _process, so the physics callback is not needed.
	set_physics_process(false);
}

// Does nothing until voice chat is initialised, as there are no activity levels to show before
// that.
void LobbyScreen::_process(double /*p_delta*/) {
	if (GDUtil::is_editor_mode() || voice_chat_ == nullptr || !voice_chat_->is_initialised()) {
		return;
	}
	update_player_mic_statuses();
}

// The local player's level comes from the microphone capture, that of the others from the voice
// chat's level for their id. A level exactly at SPEAKING_LEVEL already counts as speaking.
void LobbyScreen::update_player_mic_statuses() {
	if (voice_chat_ == nullptr || players_list_ == nullptr) {
		return;
	}
	players_list_->for_each_player([this](LobbyPlayer *p_row) {
		const float level = p_row->is_local_authority() ? voice_chat_->get_capture_activity_level()
														: voice_chat_->get_activity_level(p_row->get_player_id());
		p_row->set_is_speaking(level >= SPEAKING_LEVEL);
	});
}

// The cancel action stands in for the exit button and obeys its state: while set_loading or
// lock_ui keeps the button disabled, the key does nothing either. The first false shuts out key
// repeats, so holding the key triggers one switch.
void LobbyScreen::_input(const godot::Ref<godot::InputEvent> &p_event) {
	if (p_event.is_valid() && p_event->is_action_pressed("ui_cancel", false, false) && exit_button_ != nullptr &&
			!exit_button_->is_disabled()) {
		LoadingScreen::switch_scene(HOME_SCREEN, get_tree());
	}
}

// Picks the middle entry: 3 items give index 1, and 4 items give index 2. Selecting from code does
// not emit item_selected, so on_difficulty_changed does not run because of this reset.
void LobbyScreen::reset_difficulty_selector(bool p_disabled) {
	difficulty_selector_->select(difficulty_selector_->get_item_count() / 2);
	difficulty_selector_->set_disabled(p_disabled);
}

// A difficulty is an index into the selector. With 3 items, 0 to 2 are known, while 3 and -1 are
// not.
bool LobbyScreen::is_known_difficulty(int32_t p_difficulty) const {
	return p_difficulty >= 0 && p_difficulty < difficulty_selector_->get_item_count();
}

// The override replaces the one set by the status before, so nothing has to be removed between two
// states.
void LobbyScreen::set_connection_status(const char *p_text, const godot::Color &p_colour) {
	connection_status_label_->set_text(p_text);
	connection_status_label_->add_theme_color_override("font_color", p_colour);
}

// The state before the service has answered: the player can neither leave, start nor choose a
// difficulty. set_online or set_offline has to follow to make the exit button usable again.
void LobbyScreen::set_loading() {
	player_level_label_->set_visible(false);
	player_name_label_->set_visible(false);
	room_connector_->set_loading();
	chat_->set_loading();
	players_list_->set_loading();
	set_connection_status("Connecting...", GDColours::WHITE);
	exit_button_->set_disabled(true);
	reset_difficulty_selector(true);
	start_button_->set_disabled(true);
	lobby_owner_ = false;
}

// The state of a working connection. The start button stays disabled here;
// enable_start_button_if_applicable opens it once its conditions hold.
void LobbyScreen::set_online() {
	player_level_label_->set_text(godot::String::num_int64(get_level()));
	player_level_label_->set_visible(true);
	player_name_label_->set_text(get_username());
	player_name_label_->set_visible(true);
	room_connector_->set_online();
	chat_->set_online();
	players_list_->set_online();
	set_connection_status("CONNECTED", GDColours::GREEN);
	exit_button_->set_disabled(false);
	reset_difficulty_selector(false);
	start_button_->set_disabled(true);
	lobby_owner_ = false;
}

// Offline the player counts as the owner of a lobby of one, so lobby_owner_ is true and the
// owner's rules in lock_ui and the start button apply. The local id goes back to 0, as on entering
// the screen.
void LobbyScreen::set_offline() {
	// Fetched once, so that the label and the row in the players list show the same name, and a
	// failed lookup is logged a single time.
	const godot::String username = get_username();
	player_level_label_->set_text(godot::String::num_int64(get_level()));
	player_level_label_->set_visible(true);
	player_name_label_->set_text(username);
	player_name_label_->set_visible(true);
	room_connector_->set_offline();
	chat_->set_offline();
	players_list_->set_offline(username, get_level());
	set_connection_status("DISCONNECTED", GDColours::RED);
	exit_button_->set_disabled(false);
	reset_difficulty_selector(false);
	start_button_->set_disabled(true);
	lobby_owner_ = true;
	local_player_id_ = 0;
	chat_->add_message("You are offline", true);
}

// set_offline writes its own status text, so the message must come after it. Only the text is
// replaced, and the red colour stays.
void LobbyScreen::set_game_is_outdated() {
	set_offline();
	connection_status_label_->set_text("Please update your game to play online");
}

// Unlocking enables the start button whatever the players' ready state is, so
// enable_start_button_if_applicable has to run afterwards to apply that rule again.
void LobbyScreen::lock_ui(bool p_locked) {
	exit_button_->set_disabled(p_locked);
	start_button_->set_disabled(p_locked);
	players_list_->lock_ui(p_locked);
	room_connector_->lock_ui(p_locked);
	// For a player who is not the owner, the selector stays disabled even when the rest is
	// unlocked.
	difficulty_selector_->set_disabled(lobby_owner_ ? p_locked : true);
}

// Leaving makes sense only with company: one player in the list passes false, two or more pass
// true.
void LobbyScreen::enable_leave_button_if_applicable() {
	room_connector_->enable_leave_button(players_list_->get_current_players().size() >= 2);
}

// Sets the button both ways, so it can run after any change. The local player must own the lobby,
// everyone must be ready, and nobody may still be in joining_players_; if one condition stops
// holding, the button is disabled again.
void LobbyScreen::enable_start_button_if_applicable() {
	start_button_->set_disabled(!(lobby_owner_ && players_list_->is_everyone_ready() && joining_players_.empty()));
}

// Uses the name from the operating system and falls back to a numbered one such as Player_427. The
// number is drawn at the first failure and kept in a static, so the labels and the authentication
// request agree on the name.
godot::String LobbyScreen::get_username() const {
	if (const std::optional<std::string> name = os_api_->get_user_name(); name.has_value()) {
		return GDStringUtil::to_string(*name);
	}
	// One number for the whole run.
	static const uint32_t s_number = RandomUtil::get_instance().randui_range(100, 999);
	const std::string username = fmt::format("Player_{}", s_number);
	SPDLOG_WARN("Failed to get the username of the machine. Using random username: {}", username);
	return GDStringUtil::to_string(username);
}

int32_t LobbyScreen::get_level() const {
	return 1;
}

// Takes the name from get_username at the time of the call, so the service receives the name that
// the screen shows.
std::unique_ptr<sync_events::AuthenticationRequest> LobbyScreen::generate_authentication_request() const {
	return std::make_unique<sync_events::AuthenticationRequest>(GDStringUtil::to_string(get_username()), 1);
}
