#include "debug_config/game_debug_config.hpp"

#include <boost/optional.hpp>
#include <boost/property_tree/info_parser.hpp>
#include <spdlog/spdlog.h>

#include <exception>

namespace {

// The Sync service's default host is a deployment setting of the build
// (QV_SYNC_DEFAULT_HOST).
constexpr const char *DEFAULT_SYNC_HOST = QV_SYNC_DEFAULT_HOST;
constexpr const char *DEFAULT_SYNC_PORT = "443";
constexpr const char *DEFAULT_GAME_VERSION = "20240213";
// The ICE servers' defaults are deployment settings of the build too
// (QV_STUN_DEFAULT_HOST, QV_TURN_DEFAULT_HOST, QV_TURN_DEFAULT_USERNAME). The
// relay's password is a secret and has no default in the build: it comes
// from the property file only.
constexpr const char *DEFAULT_STUN_HOST = QV_STUN_DEFAULT_HOST;
constexpr const char *DEFAULT_TURN_HOST = QV_TURN_DEFAULT_HOST;
constexpr const char *DEFAULT_TURN_USERNAME = QV_TURN_DEFAULT_USERNAME;

} // namespace

GameDebugConfig &GameDebugConfig::get_instance() {
	static GameDebugConfig s_debugConfig(PROPERTY_FILE);
	return s_debugConfig;
}

GameDebugConfig::GameDebugConfig(const std::string &p_path) {
	try {
		boost::property_tree::read_info(p_path, tree_);
	} catch (const std::exception &) {
		// No file, no access or a syntax error: the defaults apply.
		tree_.clear();
		return;
	}
	const boost::optional<bool> enabled = tree_.get_optional<bool>("enabled");
	if (enabled && !*enabled) {
		SPDLOG_WARN("Debug property file is found but it is not enabled");
		tree_.clear();
		return;
	}
	SPDLOG_INFO("Successfully parsed the debug property file {} with {} properties", p_path, tree_.size());
}

std::string GameDebugConfig::get_sync_host() const {
	return tree_.get<std::string>("game.sync_server.host", DEFAULT_SYNC_HOST);
}

std::string GameDebugConfig::get_sync_port() const {
	return tree_.get<std::string>("game.sync_server.port", DEFAULT_SYNC_PORT);
}

std::string GameDebugConfig::get_game_version() const {
	return tree_.get<std::string>("game.version", DEFAULT_GAME_VERSION);
}

std::string GameDebugConfig::get_stun_host() const {
	return tree_.get<std::string>("game.ice.stun_host", DEFAULT_STUN_HOST);
}

std::string GameDebugConfig::get_turn_host() const {
	return tree_.get<std::string>("game.ice.turn_host", DEFAULT_TURN_HOST);
}

std::string GameDebugConfig::get_turn_username() const {
	return tree_.get<std::string>("game.ice.turn_username", DEFAULT_TURN_USERNAME);
}

std::string GameDebugConfig::get_turn_password() const {
	return tree_.get<std::string>("game.ice.turn_password", "");
}
