/*
 * Feeds synthetic samples to AudioProcessManager and PlayerVoice and compares what comes out, with
 * no sound device involved. Captured samples go in through process_capture_data, are boosted,
 * metered and cut into blocks of FRAME samples, and then, depending on the mode, are dropped,
 * looped back or encoded for the network callback. Packets from other players enter through
 * play_network and wait as decoded samples in one voice per player. The mix helper stands in for
 * the playback callback, which takes samples from the voices, divides them by the number of voices
 * and adds them up. Most expected values are exact; those that pass through the codec and are
 * judged by energy or pitch have tolerances.
 */
#include "voice_chat/audio_process_manager.hpp"

#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

using Samples = std::vector<int16_t>;

// 960 samples, which is 20 ms at 48000 samples per second.
constexpr uint32_t FRAME = AudioProcessManager::FRAME_SIZE;

// A continuous 220 Hz sine at about a third of full scale, block by block.
class Tone {
	// Counts samples across calls, so the wave has no jump between blocks whatever their sizes:
	// next(480) twice gives the same samples as next(960) once.
	uint64_t position_ = 0;

public:
	Samples next(uint32_t p_count) {
		Samples block(p_count);
		for (int16_t &sample : block) {
			const double phase = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(position_++) / 48000.0;
			sample = static_cast<int16_t>(10000.0 * std::sin(phase));
		}
		return block;
	}
};

// The packets the manager hands to the network, copied out.
struct PacketSink {
	std::vector<std::vector<uint8_t>> packets;

	// The callback keeps a pointer to this sink, so the sink must not move or go away while the
	// manager can still send. The bytes are copied because the packet belongs to the manager's
	// call and need not outlive it.
	void install(AudioProcessManager &p_manager) {
		p_manager.set_network_callback([this](OpusData &&p_packet) {
			const auto bytes = p_packet.get_packet();
			packets.emplace_back(bytes.begin(), bytes.end());
		});
	}
};

// Plays one callback into a zeroed buffer. The result therefore holds the voices alone, and stays
// zero wherever no voice had samples left.
Samples mix(AudioProcessManager &p_manager, uint32_t p_frames) {
	Samples output(p_frames, 0);
	p_manager.process_playback_data(output.data(), p_frames);
	return output;
}

// Sum of squares from p_from on. The cast makes the product a double; as 32-bit integers, three
// full-scale squares of about 1.07e9 each would already overflow.
double energy(const Samples &p_samples, size_t p_from = 0) {
	double sum = 0.0;
	for (size_t i = p_from; i < p_samples.size(); ++i) {
		sum += static_cast<double>(p_samples[i]) * p_samples[i];
	}
	return sum;
}

// Frequency from the rising zero crossings of the signal from p_from on.
double pitch(const Samples &p_samples, size_t p_from) {
	size_t rising = 0;
	for (size_t i = p_from + 1; i < p_samples.size(); ++i) {
		rising += p_samples[i - 1] < 0 && p_samples[i] >= 0 ? 1 : 0;
	}
	// Crossings per second: 88 crossings in 19200 samples (0.4 s) give 88 x 48000 / 19200 = 220
	// Hz. One crossing more or less moves that result by 2.5 Hz, so callers need a tolerance.
	return static_cast<double>(rising) * 48000.0 / static_cast<double>(p_samples.size() - p_from);
}

// Advances both the tone and the encoder's state by one block, so a stream needs the same pair for
// all its packets. An encoder error, which Opus reports as a negative size, comes back as an empty
// packet.
std::vector<uint8_t> encode_tone_packet(Tone &p_tone, OpusEncoder *p_encoder) {
	const Samples block = p_tone.next(FRAME);
	std::vector<uint8_t> packet(OpusData::BUFFER_SIZE);
	const opus_int32 size = opus_encode(p_encoder, block.data(), FRAME, packet.data(), OpusData::BUFFER_SIZE);
	packet.resize(static_cast<size_t>(size > 0 ? size : 0));
	return packet;
}

// Owns one Opus encoder. Copying is deleted because two owners would destroy the same handle
// twice.
struct Encoder {
	OpusEncoder *handle = nullptr;
	Encoder() {
		int error = 0;
		handle = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
	}
	~Encoder() { opus_encoder_destroy(handle); }
	Encoder(const Encoder &) = delete;
	Encoder &operator=(const Encoder &) = delete;
};

// Owns one Opus decoder, the reference against which the manager's output is compared. Its state
// depends on the packets already decoded, so a stream has to go through one instance in order.
struct Decoder {
	OpusDecoder *handle = nullptr;
	Decoder() {
		int error = 0;
		handle = opus_decoder_create(48000, 1, &error);
	}
	~Decoder() { opus_decoder_destroy(handle); }
	Decoder(const Decoder &) = delete;
	Decoder &operator=(const Decoder &) = delete;

	Samples decode(const std::vector<uint8_t> &p_packet) {
		Samples block(FRAME);
		// Opus returns the samples per channel or a negative error. There is room for one block
		// only, so a longer packet is an error too, and errors give an empty result.
		const int count = opus_decode(handle, p_packet.data(), static_cast<opus_int32>(p_packet.size()), block.data(),
				FRAME, 0);
		block.resize(static_cast<size_t>(count > 0 ? count : 0));
		return block;
	}
};

} // namespace

TEST(AudioProcessManagerTest, StartsDiscardingWithUnitGainsAndCodecs) {
	AudioProcessManager manager;
	EXPECT_TRUE(manager.has_opus_codecs());
	EXPECT_EQ(manager.get_audio_process_mode(), AudioProcessManager::DISCARD);
	EXPECT_EQ(manager.get_mic_boost(), 1.0);
	// A new manager sends and plays nothing of what it is given.
	PacketSink sink;
	sink.install(manager);
	Samples ramp(FRAME);
	// Runs from -480 to 479, so both signs and zero are covered and a swapped or altered sample
	// shows up.
	std::iota(ramp.begin(), ramp.end(), int16_t{ -480 });
	manager.process_capture_data(ramp.data(), FRAME);
	EXPECT_TRUE(sink.packets.empty());
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0));
	// Its boost leaves every sample as it is.
	manager.set_audio_process_mode(AudioProcessManager::LOOPBACK_PLAYBACK);
	manager.process_capture_data(ramp.data(), FRAME);
	EXPECT_EQ(mix(manager, FRAME), ramp);
	// Its codecs carry a block.
	manager.set_audio_process_mode(AudioProcessManager::SEND);
	manager.process_capture_data(ramp.data(), FRAME);
	ASSERT_EQ(sink.packets.size(), 1u);
	Decoder decoder;
	EXPECT_EQ(decoder.decode(sink.packets[0]).size(), FRAME);
	EXPECT_EQ(AudioProcessManager::MY_PLAYER_ID, 0);
	EXPECT_EQ(AudioProcessManager::LOOPBACK_RECORD, 0);
	EXPECT_EQ(AudioProcessManager::LOOPBACK_PLAYBACK, 1);
	// The values are pinned as numbers, so renumbering the modes fails here.
	EXPECT_EQ(AudioProcessManager::SEND, 3);
}

TEST(AudioProcessManagerTest, BoostTruncatesTowardZeroAndClampsForAnyGain) {
	struct Case {
		double boost;
		int16_t sample;
		int16_t boosted;
	};
	// 1.5 x 1001 = 1501.5 is cut to 1501, and 0.5 x -3 = -1.5 to -1, where rounding down would
	// give -2. Huge products have to be clamped while still floating-point, because converting an
	// out-of-range double to an integer is undefined in C++. A NaN gain gives silence.
	const Case cases[] = {
		{ 2.0, 20000, 32767 },
		{ 2.0, -20000, -32768 },
		{ 0.5, 3, 1 },
		{ 0.5, -3, -1 },
		{ 1.0, -32768, -32768 },
		{ 1.5, 1001, 1501 },
		// Gains whose products leave every integer range.
		{ 1e12, 2, 32767 },
		{ 1e12, -2, -32768 },
		{ 1e308, 20000, 32767 },
		{ -1e308, 20000, -32768 },
		{ 0.0, 12345, 0 },
		{ std::nan(""), 100, 0 },
	};
	for (const Case &c : cases) {
		AudioProcessManager manager;
		manager.set_mic_boost(c.boost);
		const Samples callback(10, c.sample);
		// Fewer than 960 samples stay in the raw queue until they are framed.
		manager.process_capture_data(callback.data(), 10);
		// Popping does not wait for a whole block: the 10 queued samples come back padded to
		// FRAME. Index 9 is the last captured sample and index 10 the first of the padding.
		const Samples frame = manager.pop_raw_pcm_data_to_encode();
		ASSERT_EQ(frame.size(), FRAME);
		EXPECT_EQ(frame[0], c.boosted) << c.boost << " x " << c.sample;
		EXPECT_EQ(frame[9], c.boosted) << c.boost << " x " << c.sample;
		EXPECT_EQ(frame[10], 0) << "the tail of a short frame is silence";
	}
}

TEST(AudioProcessManagerTest, CallbackBlocksAreFramedIntoWhole20MillisecondPackets) {
	struct Case {
		std::vector<uint32_t> callbacks;
		std::vector<size_t> packets_after_each;
	};
	// What is left after a callback counts towards the next packet: 1000 samples make one packet
	// and leave 40, and 40 + 920 = 960 make the second. Likewise 2000 make two and leave 80, which
	// 880 more complete. An empty callback adds nothing.
	const Case cases[] = {
		{ { 480, 480 }, { 0, 1 } },
		{ { 960 }, { 1 } },
		{ { 959, 1 }, { 0, 1 } },
		{ { 1000, 920 }, { 1, 2 } },
		{ { 2000, 880 }, { 2, 3 } },
		{ { 0, 480 }, { 0, 0 } },
	};
	for (const Case &c : cases) {
		AudioProcessManager manager;
		manager.set_audio_process_mode(AudioProcessManager::SEND);
		PacketSink sink;
		sink.install(manager);
		Tone tone;
		for (size_t i = 0; i < c.callbacks.size(); ++i) {
			const Samples block = tone.next(c.callbacks[i]);
			manager.process_capture_data(block.data(), c.callbacks[i]);
			EXPECT_EQ(sink.packets.size(), c.packets_after_each[i]) << "callback " << i << " of " << c.callbacks[0];
		}
		Decoder decoder;
		for (const auto &packet : sink.packets) {
			EXPECT_EQ(decoder.decode(packet).size(), FRAME) << "every packet carries one 20 ms block";
		}
	}
}

TEST(AudioProcessManagerTest, TwoHalfBlocksLoopBackAsOneBlockInArrivalOrder) {
	// Both loopback modes feed captured blocks to the local player's voice, so they must behave
	// alike here.
	for (const auto mode : { AudioProcessManager::LOOPBACK_RECORD, AudioProcessManager::LOOPBACK_PLAYBACK }) {
		AudioProcessManager manager;
		manager.set_audio_process_mode(mode);
		manager.set_mic_boost(2.0);
		Samples ramp(FRAME);
		std::iota(ramp.begin(), ramp.end(), int16_t{ 1 });
		manager.process_capture_data(ramp.data(), 480);
		EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0)) << "half a block is not played";
		manager.process_capture_data(ramp.data() + 480, 480);

		const Samples played = mix(manager, FRAME);
		for (uint32_t i = 0; i < FRAME; ++i) {
			// Sample i went in as i + 1 and was boosted by 2, so the ramp proves the order across
			// the two halves and that the gain was applied once; applied twice, it would read 4 x
			// (i + 1). The loopback voice is the only one, so the mix divides by 1.
			ASSERT_EQ(played[i], 2 * (i + 1)) << "sample " << i << " in mode " << mode;
		}
		EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0)) << "each block is played once";
	}
}

TEST(AudioProcessManagerTest, DiscardAndUnknownModesDropBlocksButStillMeter) {
	for (const auto mode : { AudioProcessManager::DISCARD, static_cast<AudioProcessManager::AudioProcessMode>(7) }) {
		AudioProcessManager manager;
		manager.set_audio_process_mode(mode);
		EXPECT_EQ(manager.get_audio_process_mode(), mode);
		PacketSink sink;
		sink.install(manager);
		const Samples loud(3 * FRAME, 8000);
		manager.process_capture_data(loud.data(), 3 * FRAME);
		EXPECT_TRUE(sink.packets.empty());
		EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0));
		EXPECT_EQ(manager.get_activity_level(AudioProcessManager::MY_PLAYER_ID), 0.0f);
		// Metering happens whatever becomes of the blocks. With equal samples the root mean square
		// is the sample value itself, here 8000 / 32767, or about 0.244.
		EXPECT_NEAR(manager.get_capture_activity_level(), 8000.0 / 32767.0, 1e-6);
	}
}

TEST(AudioProcessManagerTest, SendWithoutCallbackDropsThePacket) {
	AudioProcessManager manager;
	manager.set_audio_process_mode(AudioProcessManager::SEND);
	const Samples block(FRAME, 500);
	// With no callback installed the call still has to return normally, and the encoded block must
	// not turn up in the local playback instead.
	manager.process_capture_data(block.data(), FRAME);
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0));
}

TEST(AudioProcessManagerTest, LevelsAreTheRootMeanSquareOverFullScale) {
	struct Case {
		double boost;
		Samples callback;
		float level;
	};
	// For { 3, -4 } the squares add up to 9 + 16 = 25, their mean is 12.5, and its root is divided
	// by 32767. An empty callback reads as level 0.
	const Case cases[] = {
		// The gain multiplies each squared sample once: sqrt(4) x 1000.
		{ 4.0, Samples(1000, 1000), static_cast<float>(2000.0 / 32767.0) },
		{ 1.0, Samples(960, 32767), 1.0f },
		{ 1.0, { 3, -4 }, static_cast<float>(std::sqrt(12.5) / 32767.0) },
		{ 1.0, {}, 0.0f },
	};
	for (const Case &c : cases) {
		AudioProcessManager manager;
		manager.set_mic_boost(c.boost);
		manager.process_capture_data(c.callback.data(), static_cast<uint32_t>(c.callback.size()));
		EXPECT_NEAR(manager.get_capture_activity_level(), c.level, 1e-6) << c.boost;
	}
	EXPECT_NEAR(2000.0 / 32767.0, 0.061, 0.0005);

	// The boosted samples of the first case.
	AudioProcessManager manager;
	manager.set_mic_boost(4.0);
	const Samples constant(500, 1000);
	manager.process_capture_data(constant.data(), 500);
	// 500 samples are less than a block, so they are still queued and can be popped. Each is 1000
	// x 4 = 4000, while the meter reads 2000 for the same gain.
	EXPECT_EQ(manager.pop_raw_pcm_data_to_encode()[499], 4000);

	const int16_t samples[] = { 3, -4 };
	EXPECT_EQ(AudioProcessManager::calculate_sum_squares(samples, 2), 25.0);
	EXPECT_FLOAT_EQ(AudioProcessManager::calculate_root_mean_square(samples, 2), std::sqrt(12.5) / 32767.0);
	// A count of zero is handled apart: dividing would give infinity for the sum of 100 and NaN
	// for no samples at all.
	EXPECT_EQ(AudioProcessManager::calculate_root_mean_square(100.0, 0), 0.0f);
	EXPECT_EQ(AudioProcessManager::calculate_root_mean_square(samples, 0), 0.0f);
}

TEST(AudioProcessManagerTest, VoicesAreDividedByTheirCountAndClampedWhenMixed) {
	struct Case {
		std::vector<Samples> voices;
		std::vector<double> boosts;
		// The divisor, passed separately from the voices: a single voice with a count of 2 is
		// still halved.
		int32_t count;
		int16_t before;
		int16_t after_first;
		int16_t after_all;
	};
	// Gain, division, addition and clamping happen in that order. In the second case 1000 / 3 =
	// 333 and 3000 / 3 = 1000 give 1333, the empty voice adding nothing though it is counted. A
	// gain of 32768 on a sample of 1 gives 32768 / 3 = 10922, and -20000 + 10922 = -9078. The last
	// case shows where saturation sits: the product stops at 2147483647 before the division, and
	// 2147483647 / 200000 = 10737.
	const Case cases[] = {
		{ { { 1000 }, { 3000 } }, { 1.0, 1.0 }, 2, 0, 500, 2000 },
		{ { { 1000 }, { 3000 }, {} }, { 1.0, 1.0, 1.0 }, 3, 0, 333, 1333 },
		// Truncation toward zero at the gain and at the division.
		{ { { -1001 } }, { 1.0 }, 2, 0, -500, -500 },
		{ { { 1001 } }, { 0.5 }, 1, 0, 500, 500 },
		// The output is added to, then clamped.
		{ { { 30000 }, { 30000 } }, { 1.0, 1.0 }, 1, 0, 30000, 32767 },
		{ { { -30000 } }, { 1.0 }, 1, -10000, -32768, -32768 },
		// Either side of the largest gain that keeps g x s within 30 bits.
		{ { { -32768 } }, { 32768.0 }, 3, 0, -32768, -32768 },
		{ { { 1 } }, { 32768.0 }, 3, -20000, -9078, -9078 },
		{ { { 1 } }, { 40000.0 }, 3, -20000, -6667, -6667 },
		// A boost beyond 32 bits saturates instead of overflowing.
		{ { { 20000 } }, { 1e300 }, 2, 0, 32767, 32767 },
		{ { { -20000 } }, { 1e300 }, 2, 0, -32768, -32768 },
		{ { { 20000 } }, { 1e300 }, 200000, 0, 10737, 10737 },
	};
	for (const Case &c : cases) {
		std::vector<std::unique_ptr<PlayerVoice>> voices;
		for (size_t i = 0; i < c.voices.size(); ++i) {
			voices.push_back(std::make_unique<PlayerVoice>(48000));
			voices.back()->set_volume_boost(c.boosts[i]);
			voices.back()->emplace_pcm_data(Samples(c.voices[i]));
		}
		AudioProcessManager manager;
		int16_t output[1] = { c.before };
		// The first voice is drained alone, so its share can be checked before the others are
		// added to the same buffer.
		manager.drain_pcm_buffer(output, 1, *voices[0], c.count);
		EXPECT_EQ(output[0], c.after_first) << c.voices[0][0];
		for (size_t i = 1; i < voices.size(); ++i) {
			manager.drain_pcm_buffer(output, 1, *voices[i], c.count);
		}
		EXPECT_EQ(output[0], c.after_all) << c.voices[0][0];
	}
}

TEST(AudioProcessManagerTest, AVoiceKeepsWhatACallbackDidNotTake) {
	struct Case {
		std::vector<uint32_t> blocks;
		uint32_t frames;
		uint32_t written;
		uint32_t written_next;
	};
	// A callback may span blocks: 500 + 460 samples fill 960 frames and leave 40 of the second
	// block. A voice with only 300 samples writes 300 and reports that. Zero frames take nothing,
	// so all 100 samples are there for the next call.
	const Case cases[] = {
		{ { 1500 }, 960, 960, 540 },
		{ { 500, 500 }, 960, 960, 40 },
		{ { 300 }, 960, 300, 0 },
		{ { 960, 960 }, 960, 960, 960 },
		{ { 100 }, 0, 0, 100 },
	};
	for (const Case &c : cases) {
		PlayerVoice voice(48000);
		int16_t next = 1;
		for (const uint32_t size : c.blocks) {
			Samples block(size);
			for (int16_t &sample : block) {
				// Numbering the samples from 1 across blocks makes a lost or repeated one visible:
				// after 960 were taken, the next must be 961.
				sample = next++;
			}
			voice.emplace_pcm_data(std::move(block));
		}
		AudioProcessManager manager;
		Samples output(c.frames, 0);
		EXPECT_EQ(manager.drain_pcm_buffer(output.data(), c.frames, voice, 1), c.written) << c.blocks[0];
		for (uint32_t i = c.written; i < c.frames; ++i) {
			ASSERT_EQ(output[i], 0) << "nothing is padded after " << c.written;
		}
		Samples rest(1000, 0);
		EXPECT_EQ(manager.drain_pcm_buffer(rest.data(), 1000, voice, 1), c.written_next) << c.blocks[0];
		if (c.written_next > 0) {
			EXPECT_EQ(rest[0], static_cast<int16_t>(c.written + 1)) << "the rest continues where the callback stopped";
		}
	}
}

TEST(AudioProcessManagerTest, TheLevelOfAVoiceIsMeasuredOnTheMixedOutput) {
	AudioProcessManager manager;
	PlayerVoice first(48000);
	PlayerVoice second(48000);
	PlayerVoice silent(48000);
	first.emplace_pcm_data(Samples(100, 1000));
	second.emplace_pcm_data(Samples(50, 3000));
	Samples output(100, 0);
	manager.drain_pcm_buffer(output.data(), 100, first, 2);
	manager.drain_pcm_buffer(output.data(), 100, second, 2);
	manager.drain_pcm_buffer(output.data(), 100, silent, 2);
	EXPECT_NEAR(first.get_playback_activity_level(), 500.0 / 32767.0, 1e-6);
	// The second voice is metered after being added to the first: 1000 / 2 + 3000 / 2 = 2000. Only
	// the 50 samples it wrote count; averaged over all 100 frames the level would be about 1414 /
	// 32767.
	EXPECT_NEAR(second.get_playback_activity_level(), 2000.0 / 32767.0, 1e-6);
	EXPECT_EQ(silent.get_playback_activity_level(), 0.0f);

	// A voice that ran dry reads 0 after the next callback.
	manager.drain_pcm_buffer(output.data(), 100, first, 2);
	// The buffer still holds the earlier mix, but this voice wrote nothing into it, so its level
	// is 0 and not that of the leftover samples.
	EXPECT_EQ(first.get_playback_activity_level(), 0.0f);
}

TEST(AudioProcessManagerTest, EveryVoiceInTheTableCountsInTheDivisor) {
	Encoder encoder;
	Tone tone;
	const std::vector<uint8_t> garbage = { 0xFF, 0x00 };

	AudioProcessManager manager;
	manager.set_audio_process_mode(AudioProcessManager::LOOPBACK_RECORD);
	const Samples loud(FRAME, 3000);
	manager.process_capture_data(loud.data(), FRAME);
	// A packet that fails to decode still makes its sender's voice.
	manager.play_network(7, garbage.data(), static_cast<uint32_t>(garbage.size()));
	// Voice 7 has no audio but is in the table, so the loopback voice is divided by 2: 3000 / 2 =
	// 1500.
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 1500));

	// set_playback_amplification makes the loopback voice when it is missing.
	AudioProcessManager amplified;
	// Nothing has been captured yet, so the loopback voice does not exist. The gain must create it
	// to be kept, unlike set_volume_boost, which ignores a player without a voice.
	amplified.set_playback_amplification(1.5);
	amplified.play_network(9, garbage.data(), static_cast<uint32_t>(garbage.size()));
	amplified.set_audio_process_mode(AudioProcessManager::LOOPBACK_RECORD);
	amplified.process_capture_data(loud.data(), FRAME);
	EXPECT_EQ(mix(amplified, FRAME), Samples(FRAME, 2250)) << "3000 x 1.5 / 2";
}

TEST(AudioProcessManagerTest, VolumeBoostAndLevelsOnlyConcernExistingVoices) {
	AudioProcessManager manager;
	manager.set_volume_boost(5, 2.0f);
	EXPECT_EQ(manager.get_activity_level(5), 0.0f);
	EXPECT_EQ(manager.get_average_playback_activity_level(), 0.0f);
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0));

	manager.set_audio_process_mode(AudioProcessManager::LOOPBACK_RECORD);
	const Samples block(FRAME, 1000);
	manager.process_capture_data(block.data(), FRAME);
	// Voice 5 was never made, so the loopback voice alone divides by 1.
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 1000));
	EXPECT_NEAR(manager.get_activity_level(AudioProcessManager::MY_PLAYER_ID), 1000.0 / 32767.0, 1e-6);

	const std::vector<uint8_t> garbage = { 0xFF, 0x00 };
	manager.play_network(5, garbage.data(), 2);
	manager.process_capture_data(block.data(), FRAME);
	mix(manager, FRAME);
	// Player 5 now has a voice, though without audio, which halves the loopback voice to 500. The
	// average spans both voices: (500 + 0) / 2 = 250.
	EXPECT_NEAR(manager.get_activity_level(AudioProcessManager::MY_PLAYER_ID), 500.0 / 32767.0, 1e-6);
	EXPECT_EQ(manager.get_activity_level(5), 0.0f);
	EXPECT_NEAR(manager.get_average_playback_activity_level(), 250.0 / 32767.0, 1e-6);

	manager.set_volume_boost(AudioProcessManager::MY_PLAYER_ID, 0.5f);
	manager.process_capture_data(block.data(), FRAME);
	// The voice's gain and the divisor combine: 1000 x 0.5 / 2 = 250.
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 250));

	manager.process_capture_data(block.data(), 100);
	EXPECT_GT(manager.get_capture_activity_level(), 0.0f);
	// Both levels are above zero at this point, the capture level from the 100 samples and the
	// playback level from the last mix, so the zeros below come from the reset. The returned
	// reference allows chaining.
	EXPECT_EQ(&manager.reset_activity_levels(), &manager);
	EXPECT_EQ(manager.get_capture_activity_level(), 0.0f);
	EXPECT_EQ(manager.get_average_playback_activity_level(), 0.0f);
}

TEST(AudioProcessManagerTest, ClearDestroysEveryVoiceAndTheUnframedCapture) {
	AudioProcessManager manager;
	manager.set_audio_process_mode(AudioProcessManager::LOOPBACK_RECORD);
	const Samples block(FRAME + 480, 1000);
	manager.process_capture_data(block.data(), FRAME + 480);
	const std::vector<uint8_t> garbage = { 0xFF, 0x00 };
	manager.play_network(3, garbage.data(), 2);
	// Ten frames are enough to set a level and leave 950 samples of the block queued, so clear()
	// has both audio and a level to get rid of.
	mix(manager, 10);
	ASSERT_GT(manager.get_activity_level(AudioProcessManager::MY_PLAYER_ID), 0.0f);

	EXPECT_EQ(&manager.clear().reset_activity_levels(), &manager);
	EXPECT_EQ(manager.get_activity_level(AudioProcessManager::MY_PLAYER_ID), 0.0f);
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0)) << "no voice is left";
	// The 480 unframed samples are gone: 480 more do not make a block.
	manager.process_capture_data(block.data(), 480);
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 0));
	manager.process_capture_data(block.data(), 480);
	// The two halves captured since clear() form a block again. It is heard at its full 1000, so
	// the voice of player 3 no longer counts in the divisor, and the loopback mode has survived
	// the clearing.
	EXPECT_EQ(mix(manager, FRAME), Samples(FRAME, 1000));
}

TEST(AudioProcessManagerTest, TheToneSentIsHeardWithItsPitchAndEnergy) {
	AudioProcessManager sender;
	sender.set_audio_process_mode(AudioProcessManager::SEND);
	PacketSink sink;
	sink.install(sender);
	Tone tone;
	// 25 blocks of 20 ms in 10 ms callbacks, as a device might deliver them.
	for (int i = 0; i < 50; ++i) {
		const Samples block = tone.next(480);
		sender.process_capture_data(block.data(), 480);
	}
	ASSERT_EQ(sink.packets.size(), 25u);

	// The receiver stays in its initial DISCARD mode, which concerns captured audio only; packets
	// from the network are still played.
	AudioProcessManager receiver;
	Samples heard;
	for (const auto &packet : sink.packets) {
		receiver.play_network(42, packet.data(), static_cast<uint32_t>(packet.size()));
		// Mixing after each packet keeps the queue short, so its bound never drops a block of the
		// stream.
		const Samples block = mix(receiver, FRAME);
		heard.insert(heard.end(), block.begin(), block.end());
	}
	// Past the codec's start-up, the tone's mean square (10000^2 / 2).
	const size_t settled = 5 * FRAME;
	const double mean_square = energy(heard, settled) / static_cast<double>(heard.size() - settled);
	EXPECT_NEAR(mean_square, 5e7, 1.5e7);
	EXPECT_NEAR(pitch(heard, settled), 220.0, 10.0);
	// A sine of amplitude 10000 has a root mean square of about 7071, which over 32767 is a level
	// near 0.216; 0.15 leaves room for coding loss.
	EXPECT_GT(receiver.get_activity_level(42), 0.15f);

	// Half the volume on that player, a quarter of the energy.
	receiver.set_volume_boost(42, 0.5f);
	Samples quieter;
	for (const auto &packet : sink.packets) {
		receiver.play_network(42, packet.data(), static_cast<uint32_t>(packet.size()));
		const Samples block = mix(receiver, FRAME);
		quieter.insert(quieter.end(), block.begin(), block.end());
	}
	// Halving the amplitude quarters the squares. The second pass goes on with the same decoder,
	// so the jump back to the first packet disturbs its start, which the settled offset skips as
	// well.
	EXPECT_NEAR(energy(quieter, settled) / energy(heard, settled), 0.25, 0.05);
}

TEST(AudioProcessManagerTest, EachRemotePlayerHasADecoderOfItsOwn) {
	Encoder first_encoder;
	Encoder second_encoder;
	Tone first_tone;
	Tone second_tone;
	// Shifts the second tone by a little over half of its period of about 218 samples, so the
	// streams differ and a mix-up of voices or decoders changes the output.
	second_tone.next(123);
	Decoder first_reference;
	Decoder second_reference;

	AudioProcessManager manager;
	for (int i = 0; i < 10; ++i) {
		const auto first = encode_tone_packet(first_tone, first_encoder.handle);
		const auto second = encode_tone_packet(second_tone, second_encoder.handle);
		// The packets of the two streams arrive interleaved.
		manager.play_network(11, first.data(), static_cast<uint32_t>(first.size()));
		manager.play_network(22, second.data(), static_cast<uint32_t>(second.size()));
		const Samples expected_first = first_reference.decode(first);
		const Samples expected_second = second_reference.decode(second);
		const Samples played = mix(manager, FRAME);
		for (uint32_t s = 0; s < FRAME; ++s) {
			// Each voice is divided before the sum, so both truncations count: samples 3 and 3
			// give 1 + 1 = 2, while (3 + 3) / 2 would be 3.
			const int expected = expected_first[s] / 2 + expected_second[s] / 2;
			ASSERT_EQ(played[s], expected) << "packet " << i << " sample " << s;
		}
	}
}

TEST(AudioProcessManagerTest, PacketsOpusRefusesAreDroppedWithAWarning) {
	Encoder encoder;
	Tone tone;
	std::vector<uint8_t> at_limit = encode_tone_packet(tone, encoder.handle);
	const auto encoded = static_cast<opus_int32>(at_limit.size());
	// opus_packet_pad works in place, so the vector needs its full length beforehand, and the
	// encoded length is passed separately.
	at_limit.resize(OpusData::BUFFER_SIZE);
	// Padding makes a valid packet as long as the buffer.
	ASSERT_EQ(opus_packet_pad(at_limit.data(), encoded, OpusData::BUFFER_SIZE), OPUS_OK);

	// 40 ms: more than one block per packet.
	Samples long_block = tone.next(2 * FRAME);
	std::vector<uint8_t> too_long(OpusData::BUFFER_SIZE);
	too_long.resize(static_cast<size_t>(opus_encode(encoder.handle, long_block.data(), 2 * FRAME, too_long.data(),
			OpusData::BUFFER_SIZE)));

	struct Case {
		const char *name;
		std::vector<uint8_t> packet;
		const char *warning;
	};
	// Opus takes a length of zero as a lost packet and makes up sound for it instead of failing,
	// so an empty packet has to be refused before it reaches the decoder. The packet that fills
	// the whole buffer is the accepted side of the limit.
	const Case cases[] = {
		{ "empty", {}, "Failed to decode Opus data of length 0. Error: empty packet" },
		{ "garbage", { 0xFF, 0x00 }, "Failed to decode Opus data of length 2. Error: corrupted stream" },
		{ "truncated frame lengths", { 0x03, 0xFF }, "Failed to decode Opus data of length 2. Error: corrupted stream" },
		{ "40 ms", too_long, "Error: buffer too small" },
		{ "at the limit", at_limit, nullptr },
	};
	for (const Case &c : cases) {
		// Capturing starts before the manager is made, so the empty log expected at the limit
		// covers its construction too.
		qv_test::LogCapture log;
		AudioProcessManager manager;
		manager.play_network(8, c.packet.data(), static_cast<uint32_t>(c.packet.size()));
		const Samples played = mix(manager, FRAME);
		if (c.warning != nullptr) {
			EXPECT_TRUE(log.contains(c.warning)) << c.name << ": " << log.text();
			EXPECT_TRUE(log.contains("| warning |")) << c.name;
			EXPECT_EQ(played, Samples(FRAME, 0)) << c.name;
		} else {
			EXPECT_EQ(log.text(), "") << c.name;
			EXPECT_GT(energy(played), 0.0) << c.name;
		}
	}
}

TEST(AudioProcessManagerTest, AFloodFromOnePeerKeepsOnlyItsNewestAudio) {
	Encoder encoder;
	Tone tone;
	AudioProcessManager manager;
	// Ten seconds of packets while no playback device runs.
	for (int i = 0; i < 500; ++i) {
		const auto packet = encode_tone_packet(tone, encoder.handle);
		manager.play_network(4, packet.data(), static_cast<uint32_t>(packet.size()));
	}
	const Samples played = mix(manager, 48000);
	size_t last = 0;
	for (size_t i = 0; i < played.size(); ++i) {
		// Ends as the index of the last sample that is not zero, which marks where the queued
		// audio ran out.
		last = played[i] != 0 ? i : last;
	}
	EXPECT_LT(last, AudioProcessManager::MAX_REMOTE_QUEUED_SAMPLES);
	EXPECT_GT(last, AudioProcessManager::MAX_REMOTE_QUEUED_SAMPLES - FRAME);
	// pitch() divides by the whole second mixed, though only the first part holds sound, so the
	// result is scaled up to that part. For example, 22 crossings ending at sample 4800 give 22 x
	// 48000 / 4800 = 220 Hz.
	EXPECT_NEAR(pitch(played, 0) * 48000.0 / static_cast<double>(last), 220.0, 12.0)
			<< "what is kept is whole, continuous audio";
}

TEST(AudioProcessManagerTest, TheLoopbackVoiceHoldsAWholeRecordingAndNoMore) {
	AudioProcessManager manager;
	manager.set_audio_process_mode(AudioProcessManager::LOOPBACK_RECORD);
	// Thirteen seconds of a ramp of block numbers, 20 ms each.
	for (int16_t block = 1; block <= 650; ++block) {
		const Samples samples(FRAME, block);
		manager.process_capture_data(samples.data(), FRAME);
	}
	// Changing the mode keeps the queue, so what was recorded in one loopback mode can be played
	// in the other.
	manager.set_audio_process_mode(AudioProcessManager::LOOPBACK_PLAYBACK);
	const uint32_t kept = AudioProcessManager::MAX_LOOPBACK_QUEUED_SAMPLES;
	ASSERT_GE(kept, 10u * 48000u);
	const Samples played = mix(manager, kept + FRAME);
	// Each block carries its own number. If the bound were 480000 samples, 500 blocks would stay
	// and the first one heard would be 650 - 500 + 1 = 151. One block more than the bound is
	// requested, so the silence after the end is seen too.
	EXPECT_EQ(played[0], 650 - static_cast<int>(kept / FRAME) + 1) << "the oldest blocks went first";
	EXPECT_EQ(played[kept - 1], 650);
	EXPECT_EQ(played[kept], 0);
}

TEST(PlayerVoiceTest, TheQueueDropsItsOldestBlocksBeyondItsBound) {
	struct Case {
		uint32_t bound;
		uint32_t block_size;
		int blocks;
		int16_t oldest_kept;
		uint32_t queued;
	};
	// Whole blocks are dropped, never parts: 4800 holds five blocks of 960 (16 to 20) but only
	// four of 1000, since a fifth would make 5000. With a bound of 500 even the newest block is
	// too large, so nothing stays queued.
	const Case cases[] = {
		{ 4800, 960, 20, 16, 4800 },
		{ 4800, 1000, 20, 17, 4000 },
		{ 4800, 960, 3, 1, 2880 },
		{ 500, 960, 3, 3, 0 },
	};
	for (const Case &c : cases) {
		PlayerVoice voice(c.bound);
		for (int16_t block = 1; block <= c.blocks; ++block) {
			voice.emplace_pcm_data(Samples(c.block_size, block));
		}
		EXPECT_EQ(voice.get_queued_samples(), c.queued) << c.bound << "/" << c.block_size;
		// With an empty queue there is no front block to look at, so oldest_kept is not used for
		// this case.
		if (c.queued == 0) {
			EXPECT_FALSE(voice.has_pcm_data());
			continue;
		}
		ASSERT_TRUE(voice.has_pcm_data());
		EXPECT_EQ(voice.front_pcm_data().front(), c.oldest_kept) << c.bound << "/" << c.block_size;
	}

	PlayerVoice voice(4800);
	voice.emplace_pcm_data({});
	EXPECT_FALSE(voice.has_pcm_data()) << "an empty block is not queued";
	voice.emplace_pcm_data(Samples(10, 1));
	voice.emplace_pcm_data(Samples(10, 2));
	voice.front_pcm_data()[0] = 9;
	EXPECT_EQ(voice.front_pcm_data()[0], 9) << "the front block is modifiable in place";
	voice.pop_pcm_data();
	EXPECT_EQ(voice.front_pcm_data()[0], 2);
	voice.clear_pcm_data();
	EXPECT_FALSE(voice.has_pcm_data());
	// The sample count has to fall with the blocks, because the bound is applied to it; a stale
	// count would make later blocks drop too early.
	EXPECT_EQ(voice.get_queued_samples(), 0u);
	// Clearing the queue leaves the voice usable: its decoder is still there, and its gain is the
	// initial 1.
	EXPECT_NE(voice.get_decoder(), nullptr);
	EXPECT_EQ(voice.get_volume_boost(), 1.0);
	EXPECT_EQ(voice.get_playback_activity_level(), 0.0f);
}
