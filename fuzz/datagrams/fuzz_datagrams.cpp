// Any bytes a peer may send, as one datagram.

#include "message_reading.hpp"

#include "multiplayer/incoming_message.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace {
volatile uint64_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	IncomingMessage received(7, 8, std::span<const uint8_t>(p_data, p_size));
	if (!received.deserialise()) {
		return 0;
	}
	sink = sink + read_every_field(*received.get_message());

	// The hand-overs that follow verification: a copy and two moves.
	IncomingMessage copy(received);
	IncomingMessage moved(std::move(received));
	IncomingMessage assigned;
	assigned = std::move(copy);
	if (assigned.get_message() == nullptr || moved.get_message() == nullptr) {
		__builtin_trap();
	}
	sink = sink + read_every_field(*assigned.get_message());
	return 0;
}
