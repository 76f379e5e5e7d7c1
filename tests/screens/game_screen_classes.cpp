/*
 * Fills Godot's class database with the project's own node types, so that scenes loaded from the
 * project's files can create nodes of them. The fixture of the game screen tests and the peer
 * program both go through this one function before they add the project's autoloads, and register
 * their own helper nodes separately afterwards. It keeps no state and has no guard against a
 * second call, so each caller sees to it that it runs once. A node type newly used by these scenes
 * needs its include and its entry here, or the scene cannot create it.
 */
#include "game_screen_classes.hpp"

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
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/core/class_db.hpp>

namespace qv_test {

void register_game_screen_classes() {
	using godot::ClassDB;
	ClassDB::register_class<RomanSoldier>();
	ClassDB::register_class<Gold>();
	ClassDB::register_class<FallingSpear>();
	ClassDB::register_class<Orbiter>();
	ClassDB::register_class<Enemy>();
	ClassDB::register_class<EnemyManager>();
	ClassDB::register_class<GoldManager>();
	ClassDB::register_class<FallingSpearsManager>();
	ClassDB::register_class<HeartbeatManager>();
	// A runtime class runs its code only in a game: inside the editor Godot creates placeholders
	// instead of real instances. The block down to VoiceChat is registered this way, while the
	// gameplay and screen classes around it use the ordinary registration.
	ClassDB::register_runtime_class<GameLifeCycleManager>();
	ClassDB::register_runtime_class<SyncManager>();
	ClassDB::register_runtime_class<NetworkTraversalManager>();
	ClassDB::register_runtime_class<GameSyncCoordinator>();
	ClassDB::register_runtime_class<GameSessionData>();
	ClassDB::register_runtime_class<GlobalSignalCarrier>();
	ClassDB::register_runtime_class<Settings>();
	ClassDB::register_runtime_class<VoiceChat>();
	ClassDB::register_class<HomeScreen>();
	ClassDB::register_class<SettingsScreen>();
	ClassDB::register_class<GameScreen>();
	ClassDB::register_class<LobbyScreen>();
	ClassDB::register_class<GameOverScreen>();
	ClassDB::register_class<LoadingScreen>();
	ClassDB::register_class<LobbyPlayer>();
	ClassDB::register_class<LobbyPlayersList>();
	ClassDB::register_class<LobbyRoomConnector>();
	ClassDB::register_class<LobbyChatInterface>();
	ClassDB::register_class<MicToggle>();
	ClassDB::register_class<MicTester>();
	ClassDB::register_class<FocusLineEdit>();
	ClassDB::register_class<DamageIndicator>();
	ClassDB::register_class<TouchEventListener>();
	ClassDB::register_class<TouchScreenInterface>();
	ClassDB::register_class<PrimaryCombatButton>();
}

} // namespace qv_test
