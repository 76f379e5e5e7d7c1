#pragma once

#include "multiplayer/juice/ice_callback.hpp"
#include "multiplayer/juice/ice_connection_state.hpp"
#include "multiplayer/juice/ice_options.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// (player id, stream id, whether the local description could be read)
using ICEGatheringCallback = ICECallback<void(int64_t, int64_t, bool)>;
// (player id, stream id, new state)
using ICEStateCallback = ICECallback<void(int64_t, int64_t, ICEConnectionState)>;
// (player id, stream id, the datagram; the bytes are valid only during the call)
using ICEMessageCallback = ICECallback<void(int64_t, int64_t, std::span<const uint8_t>)>;

// The ICE transport: one agent per remote player. Reports back through the
// owner's three callbacks, which it refers to without owning them; they are
// called on the agents' threads.
class ICEManager {
	const ICEGatheringCallback &on_candidate_gathering_complete_;
	const ICEStateCallback &on_candidate_state_changed_;
	const ICEMessageCallback &on_message_;

public:
	ICEManager(const ICEGatheringCallback &p_on_candidate_gathering_complete,
			const ICEStateCallback &p_on_candidate_state_changed, const ICEMessageCallback &p_on_message) :
			on_candidate_gathering_complete_(p_on_candidate_gathering_complete),
			on_candidate_state_changed_(p_on_candidate_state_changed),
			on_message_(p_on_message) {}
	virtual ~ICEManager() = default;
	ICEManager(const ICEManager &) = delete;
	ICEManager &operator=(const ICEManager &) = delete;

	// Process-wide set-up of the ICE library.
	virtual bool static_init() = 0;
	virtual bool create_stream(const ICEOptions &p_options) = 0;
	// Destroys every agent, without waiting for their relays.
	virtual void stop() = 0;
	// Process-wide tear-down.
	virtual void static_close() = 0;
	virtual std::optional<std::string> get_ice_sdp_string(int64_t p_player_id) const = 0;
	virtual std::optional<int64_t> get_stream_id(int64_t p_player_id) const = 0;
	virtual bool connect_ice_player(int64_t p_player_id, const char *p_sdp) = 0;
	virtual bool broadcast(const uint8_t *p_bytes, uint32_t p_size) = 0;
	// Destroys the first agent serving the player; whether there was one.
	virtual bool disconnect_player(int64_t p_player_id) = 0;
	// Destroys the agent of that player's stream only, leaving the player's
	// other streams alone; whether there was one.
	virtual bool disconnect_stream(int64_t p_player_id, int64_t p_stream_id) = 0;

	// Each calls the owner's function when it is set and does nothing when it
	// is empty.
	void on_candidate_gathering_complete(int64_t p_player_id, int64_t p_stream_id, bool p_ok) const {
		on_candidate_gathering_complete_(p_player_id, p_stream_id, p_ok);
	}
	void on_candidate_state_changed(int64_t p_player_id, int64_t p_stream_id, ICEConnectionState p_state) const {
		on_candidate_state_changed_(p_player_id, p_stream_id, p_state);
	}
	void on_message(int64_t p_player_id, int64_t p_stream_id, std::span<const uint8_t> p_bytes) const {
		on_message_(p_player_id, p_stream_id, p_bytes);
	}
};
