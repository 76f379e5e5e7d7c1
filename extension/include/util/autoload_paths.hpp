#pragma once

// Where the project's autoloads stand: the engine adds each under the root
// with its name from the project's autoload list.
namespace autoload_paths {

inline constexpr const char *LIFE_CYCLE_MANAGER_PATH = "/root/GameLifeCycleManager";
inline constexpr const char *SIGNAL_CARRIER_PATH = "/root/SignalCarrier";
inline constexpr const char *SESSION_DATA_PATH = "/root/GameSessionData";
inline constexpr const char *SETTINGS_PATH = "/root/Settings";
inline constexpr const char *SYNC_MANAGER_PATH = "/root/SyncManager";
inline constexpr const char *TRAVERSAL_MANAGER_PATH = "/root/GlobalNetworkTraversalManager";
inline constexpr const char *COORDINATOR_PATH = "/root/GlobalGameSyncCoordinator";
inline constexpr const char *VOICE_CHAT_PATH = "/root/GlobalVoiceChat";

} // namespace autoload_paths
