#include "voice_chat/audio_process_manager.hpp"

#include <gtest/gtest.h>
#include <opus.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <latch>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t FRAME = AudioProcessManager::FRAME_SIZE;

std::vector<std::vector<uint8_t>> encode_tone(int p_packets) {
	int error = 0;
	OpusEncoder *encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
	std::vector<std::vector<uint8_t>> packets;
	std::vector<int16_t> block(FRAME);
	uint64_t position = 0;
	for (int p = 0; p < p_packets; ++p) {
		for (int16_t &sample : block) {
			sample = static_cast<int16_t>(
					8000.0 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(position++) / 48000.0));
		}
		std::vector<uint8_t> packet(OpusData::BUFFER_SIZE);
		const opus_int32 size = opus_encode(encoder, block.data(), FRAME, packet.data(), OpusData::BUFFER_SIZE);
		packet.resize(static_cast<size_t>(size));
		packets.push_back(std::move(packet));
	}
	opus_encoder_destroy(encoder);
	return packets;
}

} // namespace

// Blocks cross from the producer thread to the consumer thread whole and in
// order; the producer's dropping of old blocks races the consumer's taking.
TEST(VoiceThreadsTest, BlocksCrossFromProducerToConsumerInOrder) {
	constexpr int16_t BLOCKS = 3000;
	PlayerVoice voice(960);
	AudioProcessManager manager;
	std::atomic<bool> produced{ false };

	std::thread producer([&voice, &produced] {
		for (int16_t block = 1; block <= BLOCKS; ++block) {
			voice.emplace_pcm_data(std::vector<int16_t>(96, block));
		}
		produced.store(true);
	});

	// The consumer (this thread) plays 1 ms callbacks; every sample it takes is
	// its block's number, so the sequence never goes back and a block is never
	// cut short except at a callback's end.
	int16_t last = 0;
	uint32_t run = 0;
	bool ordered = true;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	std::vector<int16_t> output(48);
	while (std::chrono::steady_clock::now() < deadline) {
		const bool done = produced.load();
		std::fill(output.begin(), output.end(), 0);
		const uint32_t written = manager.drain_pcm_buffer(output.data(), 48, voice, 1);
		for (uint32_t i = 0; i < written; ++i) {
			if (output[i] < last || output[i] == 0) {
				ordered = false;
			}
			run = output[i] == last ? run + 1 : 1;
			last = output[i];
		}
		if (done && written == 0) {
			break;
		}
	}
	producer.join();
	EXPECT_TRUE(ordered);
	EXPECT_EQ(last, BLOCKS) << "the newest block is never dropped";
	EXPECT_EQ(run, 96u);
	EXPECT_EQ(voice.get_queued_samples(), 0u);
}

// The three threads of voice chat at once: packets arriving, the playback
// callback mixing, the main thread reading levels and setting volumes.
TEST(VoiceThreadsTest, ReceivingMixingAndTheMainThreadRunTogether) {
	const auto packets = encode_tone(200);
	AudioProcessManager manager;
	std::atomic<bool> received{ false };

	std::thread incoming([&manager, &packets, &received] {
		for (size_t i = 0; i < packets.size(); ++i) {
			const auto player = static_cast<int64_t>(1 + i % 3);
			manager.play_network(player, packets[i].data(), static_cast<uint32_t>(packets[i].size()));
		}
		received.store(true);
	});
	std::atomic<bool> heard{ false };
	std::atomic<bool> played{ false };
	std::thread playback([&manager, &received, &heard, &played] {
		std::vector<int16_t> output(FRAME);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		for (int callbacks = 0; callbacks < 2000 && std::chrono::steady_clock::now() < deadline; ++callbacks) {
			const bool done = received.load();
			std::fill(output.begin(), output.end(), 0);
			manager.process_playback_data(output.data(), FRAME);
			for (const int16_t sample : output) {
				if (sample != 0) {
					heard.store(true);
				}
			}
			if (done && callbacks > 100) {
				break;
			}
		}
		played.store(true);
	});
	// The main thread reads what the mixing measures while it mixes: a level
	// of full scale, above nothing once a voice of the tone was mixed.
	float loudest = 0.0f;
	bool in_range = true;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	for (int i = 0; !(played.load() && loudest > 0.0f) && std::chrono::steady_clock::now() < deadline; ++i) {
		manager.set_volume_boost(1 + i % 3, 0.8f);
		for (const float level : { manager.get_average_playback_activity_level(), manager.get_activity_level(2) }) {
			in_range = in_range && level >= 0.0f && level <= 1.0f;
			loudest = std::max(loudest, level);
		}
		if (i % 4 == 3) {
			manager.reset_activity_levels();
		}
		std::this_thread::yield();
	}
	incoming.join();
	playback.join();
	EXPECT_TRUE(heard.load());
	EXPECT_TRUE(in_range);
	EXPECT_GT(loudest, 0.0f) << "the levels the mixing measured reached the main thread";

	// Both feeds stopped: clear() ends every voice.
	manager.clear();
	std::vector<int16_t> output(FRAME, 0);
	manager.process_playback_data(output.data(), FRAME);
	EXPECT_EQ(output, std::vector<int16_t>(FRAME, 0));
}

// A packet that arrives while the main thread clears the voices either lands
// before the clearing or makes a new voice after it.
TEST(VoiceThreadsTest, ClearingRacesAnArrivingPacket) {
	const auto packets = encode_tone(50);
	AudioProcessManager manager;
	std::atomic<bool> received{ false };
	// Both threads start together and the clearing goes on for as long as
	// packets arrive, so the two overlap on every run.
	std::latch start(2);
	std::atomic<int> clearings{ 0 };
	std::thread incoming([&manager, &packets, &received, &start, &clearings] {
		start.arrive_and_wait();
		for (int round = 0; round < 4 || (clearings.load() < 100 && round < 1000); ++round) {
			for (const auto &packet : packets) {
				manager.play_network(5, packet.data(), static_cast<uint32_t>(packet.size()));
			}
		}
		received.store(true);
	});
	start.arrive_and_wait();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!received.load() && std::chrono::steady_clock::now() < deadline) {
		manager.clear();
		clearings.fetch_add(1);
	}
	incoming.join();
	EXPECT_GE(clearings.load(), 100) << "the clearing overlapped the arrivals";
	// The sanitizers report a voice or decoder destroyed under a decoding; a
	// voice made after the clearing plays as any other.
	manager.clear();
	bool heard = false;
	for (const auto &packet : packets) {
		manager.play_network(5, packet.data(), static_cast<uint32_t>(packet.size()));
		std::vector<int16_t> output(FRAME, 0);
		manager.process_playback_data(output.data(), FRAME);
		heard = heard || output != std::vector<int16_t>(FRAME, 0);
	}
	EXPECT_TRUE(heard);
}
