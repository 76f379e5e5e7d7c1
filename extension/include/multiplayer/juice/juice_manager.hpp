#pragma once

#include "multiplayer/juice/ice_manager.hpp"
#include "multiplayer/juice/ice_player_model.hpp"
#include "multiplayer/juice/juice_log_level.hpp"
#include "util/peer_warnings.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

class NiceAgentThread;

// How the agents are set up. The defaults are the game's; tests narrow
// gathering to loopback, force the relay path or shorten the timers.
struct JuiceSettings {
	// Local addresses to gather host candidates on; empty: every interface.
	std::vector<std::string> local_addresses;
	// Only relayed candidates are used.
	bool force_relay = false;
	// The first STUN retransmission time while gathering (libnice's 'RTO',
	// 500 ms by default). Kept short: a relay that also answers STUN drops the
	// first binding answer after an allocation, and each retransmission step
	// delays the end of gathering.
	uint32_t stun_initial_timeout_ms = 100;
	// STUN retransmissions before a check or a keepalive request counts as lost.
	uint32_t stun_max_retransmissions = 3;
	// How long an agent with nothing left to check waits before it declares
	// the connection failed.
	uint32_t idle_timeout_ms = 5000;
};

// The ICE transport over libnice. Each agent runs on a thread of its own
// (NiceAgentThread), so the four callbacks below always run on the agent's
// thread. Agents are destroyed on a separate thread, never on their own.
class JuiceManager : public ICEManager {
	struct AgentRecord {
		std::shared_ptr<NiceAgentThread> agent;
		ICEPlayerModel player;

		AgentRecord(std::shared_ptr<NiceAgentThread> p_agent, int64_t p_stream_id, int64_t p_player_id) :
				agent(std::move(p_agent)), player(p_stream_id, p_player_id) {}
	};

	// Guarded by mutex_; read and changed on the main thread, the outgoing
	// thread and the agents' threads.
	std::unordered_map<NiceAgentThread *, AgentRecord> agents_;
	// Whether a broadcast without agents was logged since the last agent
	// came; guarded by mutex_.
	bool said_no_agents_ = false;
	mutable std::mutex mutex_;
	// Datagrams from agents already gone, logged about once a second.
	PeerWarnings peer_warnings_;
	JuiceSettings settings_;

	// Agents whose close has begun, and the thread that waits for them to end
	// and destroys them.
	std::mutex reaper_mutex_;
	std::condition_variable reaper_wake_;
	std::deque<std::shared_ptr<NiceAgentThread>> doomed_; // guarded by reaper_mutex_
	bool reaper_running_ = true; // guarded by reaper_mutex_
	std::thread reaper_;

	void reaper_loop();
	// Begins the close of every agent at once and hands them to the
	// destroying thread; does not wait.
	void destroy_agents(std::vector<std::shared_ptr<NiceAgentThread>> &&p_agents);
	void close_juice_sessions();
	// The first record serving the player, or null; with mutex_ held.
	AgentRecord *find_player(int64_t p_player_id);
	const AgentRecord *find_player(int64_t p_player_id) const;
	// The record of that player's stream, or null; with mutex_ held.
	AgentRecord *find_stream(int64_t p_player_id, int64_t p_stream_id);

public:
	JuiceManager(const ICEGatheringCallback &p_on_candidate_gathering_complete,
			const ICEStateCallback &p_on_candidate_state_changed, const ICEMessageCallback &p_on_message,
			JuiceSettings p_settings = JuiceSettings());
	~JuiceManager() override;

	bool static_init() override;
	bool create_stream(const ICEOptions &p_options) override;
	void stop() override;
	void static_close() override;
	std::optional<std::string> get_ice_sdp_string(int64_t p_player_id) const override;
	std::optional<int64_t> get_stream_id(int64_t p_player_id) const override;
	bool connect_ice_player(int64_t p_player_id, const char *p_sdp) override;
	bool broadcast(const uint8_t *p_bytes, uint32_t p_size) override;
	bool disconnect_player(int64_t p_player_id) override;
	bool disconnect_stream(int64_t p_player_id, int64_t p_stream_id) override;

	const JuiceSettings &settings() const { return settings_; }

	// libnice's callbacks, on the agent's thread. An agent without a record
	// (one being destroyed) is logged and ignored.
	void on_juice_state_changed(NiceAgentThread *p_agent, uint32_t p_state);
	void on_juice_candidate(NiceAgentThread *p_agent, const std::string &p_candidate_sdp);
	void on_juice_gathering_done(NiceAgentThread *p_agent);
	void on_juice_recv(NiceAgentThread *p_agent, std::span<const uint8_t> p_bytes);

	// libnice's component state as the game sees it: only READY is connected.
	static ICEConnectionState get_ice_connection_state(uint32_t p_state);
	// The process-wide handler for libnice's log domains: forwards the text
	// unchanged to the default logger, information and worse.
	static void juice_logger(JuiceLogLevel p_level, const char *p_message);
};
