// The voice processing of one 20 ms block, through AudioProcessManager and,
// beside it, with bare libopus doing the same coding: capture to packet
// (boost, meter, frame, encode) against opus_encode, and packet to mix
// (decode, volume, mix) against opus_decode. The audio is one second of a
// 220 Hz tone, block after block. Run: voice_chat_bench (release preset).

#include "voice_chat/audio_process_manager.hpp"

#include <benchmark/benchmark.h>
#include <opus.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t FRAME = AudioProcessManager::FRAME_SIZE;
// 50 blocks of 20 ms make one second, in which 220 Hz completes exactly 220 cycles. Wrapping from
// the last block to the first therefore causes no jump in the wave.
constexpr int BLOCKS = 50;

std::vector<std::vector<int16_t>> tone_blocks() {
	std::vector<std::vector<int16_t>> blocks(BLOCKS, std::vector<int16_t>(FRAME));
	uint64_t position = 0;
	for (auto &block : blocks) {
		for (int16_t &sample : block) {
			// position runs on across blocks, so the tone has no break at a block edge. The peak
			// of 9000 is well inside the int16_t limit of 32767.
			sample = static_cast<int16_t>(
					9000.0 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(position++) / 48000.0));
		}
	}
	return blocks;
}

// Encodes the blocks in order with a single encoder, since Opus carries state from one frame to
// the next. The decoding benchmarks replay the packets in that same order.
std::vector<std::vector<uint8_t>> tone_packets() {
	int error = 0;
	OpusEncoder *encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
	std::vector<std::vector<uint8_t>> packets;
	for (const auto &block : tone_blocks()) {
		std::vector<uint8_t> packet(OpusData::BUFFER_SIZE);
		const opus_int32 size = opus_encode(encoder, block.data(), FRAME, packet.data(), OpusData::BUFFER_SIZE);
		// opus_encode returns the number of bytes written, so the full-size buffer is cut down to
		// the real packet.
		packet.resize(static_cast<size_t>(size));
		packets.push_back(std::move(packet));
	}
	opus_encoder_destroy(encoder);
	return packets;
}

void bm_capture_to_packet(benchmark::State &p_state) {
	const auto blocks = tone_blocks();
	// One manager serves the whole run, so its creation is not timed.
	AudioProcessManager manager;
	manager.set_audio_process_mode(AudioProcessManager::SEND);
	manager.set_mic_boost(1.5);
	int64_t bytes = 0;
	// The packet is released here, as the coordinator's outgoing thread would
	// after sending it.
	manager.set_network_callback([&bytes](OpusData &&p_packet) { bytes += p_packet.get_size(); });
	size_t next = 0;
	for (auto _ : p_state) {
		const auto &block = blocks[next];
		next = (next + 1) % BLOCKS;
		manager.process_capture_data(block.data(), FRAME);
		benchmark::DoNotOptimize(manager.get_capture_activity_level());
	}
	// Using the sum after the loop keeps the callback's additions from being optimised away.
	benchmark::DoNotOptimize(bytes);
}

void bm_bare_encode(benchmark::State &p_state) {
	const auto blocks = tone_blocks();
	int error = 0;
	// The same rate, channel count and mode as in tone_packets().
	OpusEncoder *encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
	std::vector<uint8_t> packet(OpusData::BUFFER_SIZE);
	size_t next = 0;
	for (auto _ : p_state) {
		const auto &block = blocks[next];
		next = (next + 1) % BLOCKS;
		benchmark::DoNotOptimize(opus_encode(encoder, block.data(), FRAME, packet.data(), OpusData::BUFFER_SIZE));
		benchmark::ClobberMemory();
	}
	opus_encoder_destroy(encoder);
}

// One packet from each of range(0) players, then one playback callback.
void bm_packet_to_mix(benchmark::State &p_state) {
	const auto packets = tone_packets();
	const auto players = static_cast<int64_t>(p_state.range(0));
	AudioProcessManager manager;
	for (int64_t player = 1; player <= players; ++player) {
		// Each player's first packet goes in before the loop, which keeps first-use work for a new
		// player out of the timing.
		manager.play_network(player, packets[0].data(), static_cast<uint32_t>(packets[0].size()));
		manager.set_volume_boost(player, 0.8f);
	}
	std::vector<int16_t> output(FRAME);
	size_t next = 0;
	for (auto _ : p_state) {
		const auto &packet = packets[next];
		next = (next + 1) % BLOCKS;
		for (int64_t player = 1; player <= players; ++player) {
			manager.play_network(player, packet.data(), static_cast<uint32_t>(packet.size()));
		}
		// The buffer is reused, so it would otherwise still hold the previous mix. This fill is
		// part of the measured time.
		std::fill(output.begin(), output.end(), 0);
		manager.process_playback_data(output.data(), FRAME);
		benchmark::DoNotOptimize(output.data());
		benchmark::ClobberMemory();
	}
}

void bm_bare_decode(benchmark::State &p_state) {
	const auto packets = tone_packets();
	const auto players = static_cast<size_t>(p_state.range(0));
	// One decoder per player, because a decoder holds the history of a single stream.
	std::vector<OpusDecoder *> decoders;
	for (size_t i = 0; i < players; ++i) {
		int error = 0;
		decoders.push_back(opus_decoder_create(48000, 1, &error));
	}
	std::vector<int16_t> decoded(FRAME);
	size_t next = 0;
	for (auto _ : p_state) {
		const auto &packet = packets[next];
		next = (next + 1) % BLOCKS;
		for (OpusDecoder *decoder : decoders) {
			// Every decoder writes over the same output, so nothing is mixed here. The final 0
			// turns off decoding of forward error correction data.
			benchmark::DoNotOptimize(opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()),
					decoded.data(), FRAME, 0));
			benchmark::ClobberMemory();
		}
	}
	for (OpusDecoder *decoder : decoders) {
		opus_decoder_destroy(decoder);
	}
}

} // namespace

BENCHMARK(bm_capture_to_packet);
BENCHMARK(bm_bare_encode);
// The argument is the number of players. An iteration covers all of them, so with 3 it times three
// packets and one mix; compare it with the bare decode of the same argument.
BENCHMARK(bm_packet_to_mix)->Arg(1)->Arg(3);
BENCHMARK(bm_bare_decode)->Arg(1)->Arg(3);

BENCHMARK_MAIN();
