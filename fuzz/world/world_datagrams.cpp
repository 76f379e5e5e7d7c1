/*
 * Packs datagrams behind two-byte lengths and splits them apart again. The spans from splitting
 * point into the caller's bytes, which must outlive them.
 */
#include "world_datagrams.hpp"

#include <algorithm>

std::vector<std::span<const uint8_t>> split_world_datagrams(std::span<const uint8_t> p_input) {
	std::vector<std::span<const uint8_t>> datagrams;
	size_t position = 0;
	while (position + 2 <= p_input.size()) {
		const size_t length = p_input[position] | (static_cast<size_t>(p_input[position + 1]) << 8);
		position += 2;
		// For the bytes 5 0 1 2 the length says 5 but two remain, so two are taken.
		const size_t taken = std::min(length, p_input.size() - position);
		datagrams.push_back(p_input.subspan(position, taken));
		position += taken;
	}
	return datagrams;
}

void append_world_datagram(std::vector<uint8_t> &r_input, std::span<const uint8_t> p_datagram) {
	r_input.push_back(static_cast<uint8_t>(p_datagram.size() & 0xFF));
	r_input.push_back(static_cast<uint8_t>((p_datagram.size() >> 8) & 0xFF));
	r_input.insert(r_input.end(), p_datagram.begin(), p_datagram.end());
}
