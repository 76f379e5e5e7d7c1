/*
 * Shows the score and the reason the game ended, reports the score to the sync server, and leads
 * on to the lobby or the home screen. _enter_tree fetches the autoloads and sends the score, and
 * _ready then fills the labels from the same session data. Both possible next scenes are preloaded
 * on entry and released on exit. In the editor the autoloads are not fetched, so that path shows a
 * fixed score.
 */
#include "screens/game_over_screen.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/sync_manager.hpp"
#include "screens/loading_screen.hpp"
#include "sync/sync_events.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/string.hpp>

namespace {

const char *const PLAY_AGAIN_HANDLER =
		FunctionNameResolver::resolve<GameOverScreen, &GameOverScreen::on_play_again_button_clicked>();
const char *const QUIT_HANDLER = FunctionNameResolver::resolve<GameOverScreen, &GameOverScreen::on_quit_button_clicked>();

} // namespace

void GameOverScreen::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(PLAY_AGAIN_HANDLER), &GameOverScreen::on_play_again_button_clicked);
	godot::ClassDB::bind_method(godot::D_METHOD(QUIT_HANDLER), &GameOverScreen::on_quit_button_clicked);
}

void GameOverScreen::_enter_tree() {
	if (!GDUtil::is_editor_mode()) {
		// Must come before send_game_score_to_sync_server, which dereferences both session_ and
		// sync_manager_ without a check.
		session_ = get_node<GameSessionData>(autoload_paths::SESSION_DATA_PATH);
		coordinator_ = get_node<GameSyncCoordinator>(autoload_paths::COORDINATOR_PATH);
		coordinator_->reclaim_ice_callbacks();
		sync_manager_ = get_node<SyncManager>(autoload_paths::SYNC_MANAGER_PATH);
		send_game_score_to_sync_server();
		// Both scenes are requested because either button may be pressed; the same pair is
		// unloaded in _exit_tree.
		LoadingScreen::preload({ LOBBY_SCREEN, HOME_SCREEN });
	}
	set_process(false);
	set_process_input(false);
	set_physics_process(false);
}

// Only the lobby owner reports, so a shared game does not send one score per player. Without a
// connection the score is dropped, not queued.
void GameOverScreen::send_game_score_to_sync_server() {
	if (!session_->is_lobby_owner() || !sync_manager_->is_connected()) {
		return;
	}
	// Sent once; what the send answers is not looked at.
	sync_manager_->send(sync_events::GameOverRequest(session_->get_game_score()));
}

void GameOverScreen::_ready() {
	reason_label_ = get_node<godot::Label>("GameOverReasonLabel");
	score_label_ = get_node<godot::Label>("ScoreLabel");
	// session_ is unset in the editor, so the label must not read from it there.
	if (GDUtil::is_editor_mode()) {
		score_label_->set_text("0");
	} else {
		score_label_->set_text(godot::String::num(static_cast<double>(session_->get_game_score())));
		reason_label_->set_visible(true);
		reason_label_->set_text(GDStringUtil::to_string(session_->get_reason_for_game_finishing_str()));
	}
	play_again_button_ = get_node<godot::Button>("PlayAgainButton");
	quit_button_ = get_node<godot::Button>("QuitButton");
	GDUtil::connect(play_again_button_, "pressed", godot::Callable(this, PLAY_AGAIN_HANDLER), 0);
	GDUtil::connect(quit_button_, "pressed", godot::Callable(this, QUIT_HANDLER), 0);
}

void GameOverScreen::_exit_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	LoadingScreen::unload({ LOBBY_SCREEN, HOME_SCREEN });
}

void GameOverScreen::on_play_again_button_clicked() const {
	// The lobby reads and clears the flag once it has authenticated.
	session_->set_play_again(true);
	LoadingScreen::switch_scene(LOBBY_SCREEN, get_tree());
}

void GameOverScreen::on_quit_button_clicked() const {
	// Cleared explicitly, so a flag left from an earlier round does not carry over into the next
	// visit to the lobby.
	session_->set_play_again(false);
	LoadingScreen::switch_scene(HOME_SCREEN, get_tree());
}
