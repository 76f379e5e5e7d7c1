#pragma once

#include "multiplayer/incoming_message.hpp"

#include <flatice_generated.h>

#include <unordered_set>

// A receiver of incoming messages of the types it names.
class NetworkMessageObserver {
public:
	virtual ~NetworkMessageObserver() = default;

	virtual std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const = 0;
	// Takes over one verified message of an observed type. Runs on the sync
	// coordinator's incoming thread: queue the message, or work on state that
	// is safe across threads; never touch the scene tree here.
	// It runs while the coordinator holds the lock of its observer map, so it
	// must not register or unregister an observer (that would deadlock);
	// sending a message from here is fine.
	virtual void unsafe_process_network_event(IncomingMessage &&p_message) = 0;
};
