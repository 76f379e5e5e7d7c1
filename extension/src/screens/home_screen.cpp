/*
 * Shows the start menu and brings networking and voice to rest when it is entered. Entering the
 * tree also requests the lobby scene and the loading scene; the play and settings buttons depend
 * on the latter, since LoadingScreen::switch_scene refuses to act without such a request. Leaving
 * the tree collects the requests that are still open. Quitting bypasses the loading screen and
 * ends the program.
 */
#include "screens/home_screen.hpp"

#include "autoload/network_traversal_manager.hpp"
#include "autoload/sync_manager.hpp"
#include "screens/loading_screen.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"
#include "voice_chat/voice_chat.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <fmt/format.h>

namespace {

const char *const PLAY_HANDLER = FunctionNameResolver::resolve<HomeScreen, &HomeScreen::on_play_clicked>();
const char *const SETTINGS_HANDLER = FunctionNameResolver::resolve<HomeScreen, &HomeScreen::on_settings_clicked>();
const char *const QUIT_HANDLER = FunctionNameResolver::resolve<HomeScreen, &HomeScreen::on_quit_clicked>();

} // namespace

void HomeScreen::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(PLAY_HANDLER), &HomeScreen::on_play_clicked);
	godot::ClassDB::bind_method(godot::D_METHOD(SETTINGS_HANDLER), &HomeScreen::on_settings_clicked);
	godot::ClassDB::bind_method(godot::D_METHOD(QUIT_HANDLER), &HomeScreen::on_quit_clicked);
}

void HomeScreen::_enter_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	LoadingScreen::preload({ LOBBY_SCREEN });
	// Whatever the earlier screens left running stops here, also on the first
	// start, when nothing runs.
	sync_manager_ = get_node<SyncManager>(autoload_paths::SYNC_MANAGER_PATH);
	sync_manager_->close();
	traversal_manager_ = get_node<NetworkTraversalManager>(autoload_paths::TRAVERSAL_MANAGER_PATH);
	// Callbacks go before the ICE manager stops, so none set by an earlier screen is left when it
	// does.
	traversal_manager_->clear_callbacks();
	traversal_manager_->stop_ice_manager();
	voice_chat_ = get_node<VoiceChat>(autoload_paths::VOICE_CHAT_PATH);
	voice_chat_->stop_all_devices();
}

// Runs in the editor as well, where just the version text is left out.
void HomeScreen::_ready() {
	play_button_ = get_node<godot::Button>("PlayButton");
	settings_button_ = get_node<godot::Button>("SettingsButton");
	quit_button_ = get_node<godot::Button>("QuitButton");
	GDUtil::connect(play_button_, "pressed", godot::Callable(this, PLAY_HANDLER), 0);
	GDUtil::connect(settings_button_, "pressed", godot::Callable(this, SETTINGS_HANDLER), 0);
	GDUtil::connect(quit_button_, "pressed", godot::Callable(this, QUIT_HANDLER), 0);
	if (!GDUtil::is_editor_mode()) {
		get_node<godot::Label>("VersionLabel")->set_text(GDStringUtil::to_string(fmt::format("0.0.0_{}", BUILD_NUMBER)));
	}
	// The screen reacts to button presses alone, so it needs no per-frame call.
	set_process(false);
}

void HomeScreen::_exit_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	// Must name the same scenes as the preload in _enter_tree. After a quit no switch has taken
	// the loading scene's request, so unload collects that one too.
	LoadingScreen::unload({ LOBBY_SCREEN });
}

void HomeScreen::on_play_clicked() const {
	LoadingScreen::switch_scene(LOBBY_SCREEN, get_tree());
}

void HomeScreen::on_settings_clicked() const {
	// Not preloaded: the loading screen loads it.
	LoadingScreen::switch_scene(SETTINGS_SCREEN, get_tree());
}

void HomeScreen::on_quit_clicked() {
	// Disabled first, so that the press cannot be repeated before the engine
	// ends the program.
	play_button_->set_disabled(true);
	settings_button_->set_disabled(true);
	quit_button_->set_disabled(true);
	quit_button_->set_text(QUITTING_TEXT);
	get_tree()->quit(0);
}
