#pragma once

#include <cstdint>

// The connection state of one ICE stream as the rest of the game sees it.
enum ICEConnectionState : int32_t {
	CONNECTING = 0,
	CONNECTED = 1,
	FAILED = 2,
};
