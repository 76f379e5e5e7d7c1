#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A fuzz input is a run of datagrams from the remote player, each a 16-bit
// little-endian length and that many bytes (cut short at the input's end).
std::vector<std::span<const uint8_t>> split_world_datagrams(std::span<const uint8_t> p_input);

// The inverse, for the seeds.
void append_world_datagram(std::vector<uint8_t> &r_input, std::span<const uint8_t> p_datagram);
