/*
 * Connects the library to Godot. The exported entry function registers an initializer and a
 * terminator with godot-cpp; Godot later calls the initializer level by level, and at the scene
 * level it makes the extension's classes known, after which scenes and scripts can use them by
 * name.
 */
#include "register_types.h"

#include "assets/characters/roman_soldier.hpp"
#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/combat/orbiter.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "autoload/game_life_cycle_manager.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "control/damage_indicator.hpp"
#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "screen_ui/focus_line_edit.hpp"
#include "screen_ui/lobby_chat_interface.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screen_ui/lobby_players_list.hpp"
#include "screen_ui/lobby_room_connector.hpp"
#include "screen_ui/mic_tester.hpp"
#include "screens/game_over_screen.hpp"
#include "screens/game_screen.hpp"
#include "screens/home_screen.hpp"
#include "screens/loading_screen.hpp"
#include "screens/lobby_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "screens/settings_screen.hpp"
#include "util/logger.hpp"
#include "voice_chat/voice_chat.hpp"

#include <gdextension_interface.h>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/godot.hpp>

using namespace godot;

void initialize_quornvale_module(ModuleInitializationLevel p_level) {
	// Godot calls this once for each level it initializes, and in the editor another follows the
	// scene level; without the test the classes would be registered twice.
	if (p_level != MODULE_INITIALIZATION_LEVEL_SCENE) {
		return;
	}
	// The game classes, then the singletons as runtime classes, then the
	// screens and widgets; the order is fixed.
	GDREGISTER_CLASS(RomanSoldier);
	// A class that derives from another class of this extension has to come after it, because
	// Godot refuses a class whose parent it does not know yet.
	GDREGISTER_CLASS(Gold);
	GDREGISTER_CLASS(FallingSpear);
	GDREGISTER_CLASS(Orbiter);
	GDREGISTER_CLASS(Enemy);
	GDREGISTER_CLASS(EnemyManager);
	GDREGISTER_CLASS(GoldManager);
	GDREGISTER_CLASS(FallingSpearsManager);
	// A plain class also runs its code in the editor, so the _ready of this one tests for editor
	// mode before it looks up the singletons below.
	GDREGISTER_CLASS(HeartbeatManager);
	// For runtime classes the editor creates placeholders, so their own code does not run while a
	// scene is being edited.
	GDREGISTER_RUNTIME_CLASS(GameLifeCycleManager);
	GDREGISTER_RUNTIME_CLASS(SyncManager);
	GDREGISTER_RUNTIME_CLASS(NetworkTraversalManager);
	GDREGISTER_RUNTIME_CLASS(GameSyncCoordinator);
	GDREGISTER_RUNTIME_CLASS(GameSessionData);
	GDREGISTER_RUNTIME_CLASS(GlobalSignalCarrier);
	GDREGISTER_RUNTIME_CLASS(Settings);
	GDREGISTER_RUNTIME_CLASS(VoiceChat);
	GDREGISTER_CLASS(HomeScreen);
	GDREGISTER_CLASS(SettingsScreen);
	GDREGISTER_CLASS(GameScreen);
	GDREGISTER_CLASS(LobbyScreen);
	GDREGISTER_CLASS(GameOverScreen);
	GDREGISTER_CLASS(LoadingScreen);
	GDREGISTER_CLASS(LobbyPlayer);
	GDREGISTER_CLASS(LobbyPlayersList);
	GDREGISTER_CLASS(LobbyRoomConnector);
	GDREGISTER_CLASS(LobbyChatInterface);
	GDREGISTER_CLASS(MicToggle);
	GDREGISTER_CLASS(MicTester);
	GDREGISTER_CLASS(FocusLineEdit);
	GDREGISTER_CLASS(DamageIndicator);
	GDREGISTER_CLASS(TouchEventListener);
	GDREGISTER_CLASS(TouchScreenInterface);
	GDREGISTER_CLASS(PrimaryCombatButton);
}

// Empty because godot-cpp unregisters the classes itself when the level is shut down.
void uninitialize_quornvale_module(ModuleInitializationLevel) {}

extern "C" {

// Godot finds this function by the entry symbol in the extension's configuration file, so a rename
// must be made there as well; C linkage keeps the exported name unmangled.
GDExtensionBool GDE_EXPORT quornvale_init_extension(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization) {
	GDExtensionBinding::InitObject init_obj(p_get_proc_address, p_library, r_initialization);
	init_obj.register_initializer(initialize_quornvale_module);
	init_obj.register_terminator(uninitialize_quornvale_module);
	// Matches the level test in the initializer, which has nothing to do at earlier levels.
	init_obj.set_minimum_library_initialization_level(MODULE_INITIALIZATION_LEVEL_SCENE);
	init_logger();
	// init passes the callbacks and the minimum level set above on to Godot, so they must be set
	// before it; its result tells Godot whether the library started.
	return init_obj.init();
}

} // extern "C"
