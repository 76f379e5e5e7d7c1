#pragma once

#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "support/node_ptr.hpp"
#include "support/turn_server.hpp"
#include "support/wait_until.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv_test {

// Agents of tests gather on loopback only.
JuiceSettings loopback_settings(bool p_force_relay = false);
// The same, with the timers shortened so that a peer that never answers is
// given up quickly.
JuiceSettings quick_failure_settings();

// Options for a stream through a relay on 127.0.0.1, which also serves as
// STUN server.
ICEOptions relay_options(uint16_t p_port, const std::string &p_username, const std::string &p_password,
		int64_t p_local_player_id, int64_t p_remote_player_id, int64_t p_stream_id);
ICEOptions relay_options(const TurnServer &p_turn, int64_t p_local_player_id, int64_t p_remote_player_id,
		int64_t p_stream_id, const std::string &p_password = {});

struct GatheringEvent {
	int64_t player_id;
	int64_t stream_id;
	bool ok;
};

struct StateEvent {
	int64_t player_id;
	int64_t stream_id;
	ICEConnectionState state;
};

struct MessageEvent {
	int64_t player_id;
	int64_t stream_id;
	std::string bytes;
};

// What one side's callbacks saw, filled on the agents' threads.
class IceEvents {
	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	std::vector<GatheringEvent> gathering_;
	std::vector<StateEvent> states_;
	std::vector<MessageEvent> messages_;

public:
	void add_gathering(const GatheringEvent &p_event);
	void add_state(const StateEvent &p_event);
	void add_message(MessageEvent p_event);

	// Waits until the predicate holds over the events (bounded).
	bool wait_for(const std::function<bool()> &p_predicate,
			std::chrono::milliseconds p_timeout = std::chrono::seconds(15)) const;
	bool wait_gathered(int64_t p_player_id, std::chrono::milliseconds p_timeout = std::chrono::seconds(15)) const;
	bool wait_state(int64_t p_player_id, ICEConnectionState p_state,
			std::chrono::milliseconds p_timeout = std::chrono::seconds(15)) const;
	bool wait_messages(size_t p_count, std::chrono::milliseconds p_timeout = std::chrono::seconds(15)) const;

	std::vector<GatheringEvent> gathering() const;
	std::vector<StateEvent> states() const;
	std::vector<MessageEvent> messages() const;
	bool has_state(int64_t p_player_id, ICEConnectionState p_state) const;
};

// A description on one line: line ends written as "\n", carriage returns
// dropped; and back.
std::string escape_line_ends(const std::string &p_text);
std::string unescape_line_ends(const std::string &p_text);

// A description fixture from tests/multiplayer/descriptions, byte for byte.
std::string description_fixture(const std::string &p_name);
// The fixture's text with the credentials and candidates of a live agent's
// description put in place of its own: the fixture's shape (line ends, other
// attributes, end of candidates or not) with values that connect.
std::string in_shape_of(const std::string &p_fixture, const std::string &p_live_sdp);

// One player's side: a traversal manager over a JuiceManager with the given
// settings, its callbacks recording into events.
class IceTestPeer {
public:
	int64_t player_id;
	IceEvents events;
	NodePtr<NetworkTraversalManager> manager;

	IceTestPeer(int64_t p_player_id, JuiceSettings p_settings = loopback_settings());
	~IceTestPeer();
	IceTestPeer(const IceTestPeer &) = delete;
	IceTestPeer &operator=(const IceTestPeer &) = delete;

	// Installs the recording callbacks.
	void record();
	// The local description once gathering for that player has ended.
	std::string wait_sdp(int64_t p_remote_player_id);
};

// Creates the streams, exchanges the descriptions and waits until both sides
// are connected. False (with a test failure) when a step does not happen.
bool connect_peers(IceTestPeer &p_a, IceTestPeer &p_b, const ICEOptions &p_a_to_b, const ICEOptions &p_b_to_a);

} // namespace qv_test
