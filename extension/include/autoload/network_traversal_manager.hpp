#pragma once

#include "multiplayer/juice/ice_manager.hpp"

#include <godot_cpp/classes/node.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

// The singleton at /root/GlobalNetworkTraversalManager through which the game
// uses the ICE transport: it owns the ICE manager and the three functions the
// ICE manager reports through, and remembers the ICE request id of the stream
// opened to each remote player.
class NetworkTraversalManager : public godot::Node {
	GDCLASS(NetworkTraversalManager, godot::Node)

public:
	using GatheringFunction = ICEGatheringCallback::Function;
	using StateFunction = ICEStateCallback::Function;
	using MessageFunction = ICEMessageCallback::Function;
	// Makes the ICE manager, given the three functions it reports through.
	using ICEManagerFactory = std::function<std::unique_ptr<ICEManager>(
			const ICEGatheringCallback &, const ICEStateCallback &, const ICEMessageCallback &)>;

private:
	// Player id to ICE request id. Read and changed on the main thread, and
	// changed on agent threads when a failed player is dropped.
	std::unordered_map<int64_t, int64_t> ice_request_ids_;
	mutable std::mutex ice_request_ids_mutex_;
	bool gathering_state_ = true; // main thread only
	// Replaced on the main thread, called on the agents' threads; each guards
	// itself (see ICECallback).
	ICEGatheringCallback on_candidate_gathering_complete_;
	ICEStateCallback on_candidate_state_changed_;
	ICEMessageCallback on_message_;
	std::unique_ptr<ICEManager> ice_manager_;

protected:
	static void _bind_methods();

public:
	// The game's transport, a JuiceManager.
	NetworkTraversalManager();
	// Another ICE manager, for tests.
	explicit NetworkTraversalManager(const ICEManagerFactory &p_factory);
	~NetworkTraversalManager() override;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	bool create_stream(const ICEOptions &p_options);
	std::optional<std::string> get_ice_sdp_string(int64_t p_player_id) const;
	std::optional<int64_t> get_stream_id(int64_t p_player_id) const;
	// The smallest int64 when none is recorded.
	int64_t get_ice_request_id(int64_t p_player_id) const;
	bool connect_ice_player(int64_t p_player_id, const char *p_sdp);
	bool disconnect_player(int64_t p_player_id);
	// Drops only that stream of the player: the player's request id is
	// forgotten when it is this stream's. Whether an agent was destroyed.
	bool disconnect_stream(int64_t p_player_id, int64_t p_stream_id);
	// Zero bytes: true, nothing sent.
	bool broadcast(const uint8_t *p_bytes, uint32_t p_size);
	bool broadcast(std::string &p_bytes);
	void stop_ice_manager();
	bool initialise_ice_manager();
	bool is_ice_gathering_state() const;

	// Last installer wins, function by function. Once a setter has returned,
	// the function it replaced is not called again.
	void set_on_candidate_gathering_complete(const GatheringFunction &p_function);
	void set_on_candidate_state_changed(const StateFunction &p_function);
	void set_on_message(const MessageFunction &p_function);
	void clear_callbacks();
};
