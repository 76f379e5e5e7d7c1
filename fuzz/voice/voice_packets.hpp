#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A fuzz input is a run of packets, each a 16-bit little-endian length and
// that many bytes (cut short at the input's end). The packets go to three
// peers in turn.
inline constexpr int64_t VOICE_FUZZ_PEERS = 3;

std::vector<std::span<const uint8_t>> split_voice_packets(std::span<const uint8_t> p_input);

// The inverse, for the seeds.
void append_voice_packet(std::vector<uint8_t> &r_input, std::span<const uint8_t> p_packet);
