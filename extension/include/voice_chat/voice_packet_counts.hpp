#pragma once

#include <cstdint>

// Voice packets handed to the coordinator for the other players, and voice
// packets of the other players taken for playback.
struct VoicePacketCounts {
	uint64_t sent = 0;
	uint64_t received = 0;

	bool operator==(const VoicePacketCounts &) const = default;
};
