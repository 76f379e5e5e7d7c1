/*
 * Converts between one flat buffer and its packets; both directions must agree on the low length
 * byte coming first. Splitting copies nothing, so the input must outlive the returned spans.
 */
#include "voice_packets.hpp"

#include <algorithm>

std::vector<std::span<const uint8_t>> split_voice_packets(std::span<const uint8_t> p_input) {
	std::vector<std::span<const uint8_t>> packets;
	size_t position = 0;
	// A single byte left over cannot hold a length and is ignored.
	while (position + 2 <= p_input.size()) {
		const size_t length = p_input[position] | (static_cast<size_t>(p_input[position + 1]) << 8);
		position += 2;
		const size_t taken = std::min(length, p_input.size() - position);
		packets.push_back(p_input.subspan(position, taken));
		position += taken;
	}
	return packets;
}

void append_voice_packet(std::vector<uint8_t> &r_input, std::span<const uint8_t> p_packet) {
	r_input.push_back(static_cast<uint8_t>(p_packet.size() & 0xFF));
	r_input.push_back(static_cast<uint8_t>((p_packet.size() >> 8) & 0xFF));
	r_input.insert(r_input.end(), p_packet.begin(), p_packet.end());
}
