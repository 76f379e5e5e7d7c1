#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

// Developer overrides of the Sync service's host and port and of the game
// version, and the game's ICE servers (the STUN server, the TURN relay and
// the relay's credentials), read once from an optional property file in
// Boost's INFO format. A missing or malformed file means the defaults, which
// are deployment settings of the build; the TURN password has no default and
// is never logged.
class GameDebugConfig {
	boost::property_tree::ptree tree_;

public:
	static constexpr const char *PROPERTY_FILE = "/etc/quornvale.info";

	// The process-wide instance, built from PROPERTY_FILE on first use
	// (thread-safe); read only afterwards.
	static GameDebugConfig &get_instance();

	// Reads the property file at the path.
	explicit GameDebugConfig(const std::string &p_path);

	std::string get_sync_host() const;
	std::string get_sync_port() const;
	std::string get_game_version() const;
	std::string get_stun_host() const;
	std::string get_turn_host() const;
	std::string get_turn_username() const;
	std::string get_turn_password() const;
};
