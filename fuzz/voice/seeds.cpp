// Writes inputs of real Opus packets of a 220 Hz tone into the directory
// given: the fuzzer's seed corpus.

#include "voice_packets.hpp"

#include "multiplayer/opus_data.hpp"

#include <opus.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

void write_seed(const std::filesystem::path &p_path, const std::vector<uint8_t> &p_input) {
	std::ofstream file(p_path, std::ios::binary);
	file.write(reinterpret_cast<const char *>(p_input.data()), static_cast<std::streamsize>(p_input.size()));
}

} // namespace

int main(int p_argc, char **p_argv) {
	if (p_argc != 2) {
		std::fprintf(stderr, "usage: %s <directory>\n", p_argv[0]);
		return 2;
	}
	const std::filesystem::path directory(p_argv[1]);
	std::filesystem::create_directories(directory);

	int error = 0;
	OpusEncoder *encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
	if (error != OPUS_OK) {
		std::fprintf(stderr, "no Opus encoder: %s\n", opus_strerror(error));
		return 1;
	}
	// 20 ms blocks, and one 40 ms block the game refuses.
	std::vector<uint8_t> tone;
	std::vector<uint8_t> silence;
	std::vector<int16_t> block(1920);
	std::vector<uint8_t> packet(OpusData::BUFFER_SIZE);
	uint64_t position = 0;
	for (int i = 0; i < 6; ++i) {
		for (int16_t &sample : block) {
			sample = static_cast<int16_t>(
					9000.0 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(position++) / 48000.0));
		}
		const uint32_t frames = i == 5 ? 1920 : 960;
		// The return value is the packet's byte count, or a negative Opus error code, in which
		// case nothing is appended. At 48000 Hz, 960 samples last 20 ms and 1920 last 40 ms, so
		// the sixth pass (i == 5) makes the long packet.
		const opus_int32 size = opus_encode(encoder, block.data(), static_cast<int>(frames), packet.data(),
				OpusData::BUFFER_SIZE);
		if (size > 0) {
			append_voice_packet(tone, { packet.data(), static_cast<size_t>(size) });
		}
	}
	// Three blocks of zeros go through the encoder that has just coded the tone. Opus keeps state
	// between calls, so these packets follow on from the tone's.
	std::vector<int16_t> quiet(960, 0);
	for (int i = 0; i < 3; ++i) {
		const opus_int32 size = opus_encode(encoder, quiet.data(), 960, packet.data(), OpusData::BUFFER_SIZE);
		if (size > 0) {
			append_voice_packet(silence, { packet.data(), static_cast<size_t>(size) });
		}
	}
	opus_encoder_destroy(encoder);
	write_seed(directory / "tone", tone);
	write_seed(directory / "silence", silence);
	// Written by hand in the split format: the lengths 0, 0 and 1, low byte first, then the single
	// byte of the third packet. It covers packets without a payload, which the loops above never
	// append.
	write_seed(directory / "empty_packets", { 0, 0, 0, 0, 1, 0, 0xFC });
	return 0;
}
