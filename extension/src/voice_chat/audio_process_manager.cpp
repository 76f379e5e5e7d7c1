/*
 * Turns microphone samples into Opus packets and mixes the voices of other players into the sound
 * card's output. Captured blocks are boosted, queued and cut into frames of FRAME_SIZE samples,
 * and the current mode sends each frame to the local player's own voice, to the encoder and the
 * network callback, or nowhere. Packets coming in are decoded into the queue of the sender's
 * PlayerVoice, which the playback callback drains and adds to its buffer. Settings and the capture
 * level are relaxed atomics because different threads touch them. The capture queue has no lock,
 * so the devices must be stopped before clear() or destruction.
 */
#include "voice_chat/audio_process_manager.hpp"

#include <opus.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// g times s as a sample: truncated toward zero and clamped, the clamp taken
// on the double so that no gain makes the conversion undefined.
int16_t boost_sample(double p_gain, int16_t p_sample) {
	const double value = p_gain * p_sample;
	if (value >= 32767.0) {
		return 32767;
	}
	if (value <= -32768.0) {
		return -32768;
	}
	// NaN fails both comparisons above and would reach the cast, which is undefined for it. It
	// comes from a NaN gain, or from an infinite gain times a zero sample.
	if (std::isnan(value)) {
		return 0;
	}
	return static_cast<int16_t>(value);
}

// g times s truncated toward zero to a 32-bit integer, clamped to its range.
int32_t scale_to_int32(double p_gain, int16_t p_sample) {
	const double value = p_gain * p_sample;
	// Both limits of int32_t are exact as doubles, so the comparison is not blurred by rounding.
	if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
		return std::numeric_limits<int32_t>::max();
	}
	if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
		return std::numeric_limits<int32_t>::min();
	}
	if (std::isnan(value)) {
		return 0;
	}
	return static_cast<int32_t>(value);
}

// Adds count samples of a voice into output: c := g times s truncated to
// 32 bits, c := c / divisor truncated, output := output + c clamped; returns
// the sum of the squared outputs. The division is taken in double, which is
// exact for 32-bit operands and truncates as the integer division does.
int64_t mix_samples(int16_t *p_output, const int16_t *p_samples, uint32_t p_count, double p_gain, double p_divisor) {
	int64_t sum = 0;
	for (uint32_t i = 0; i < p_count; ++i) {
		// Truncation rounds toward zero on both sides: a scaled value of -7 over a divisor of 2
		// gives -3, not -4. The divisor is at least 1, so the quotient never exceeds the 32-bit
		// value it came from.
		const auto divided = static_cast<int64_t>(static_cast<double>(scale_to_int32(p_gain, p_samples[i])) / p_divisor);
		const int64_t mixed = std::clamp<int64_t>(int64_t{ p_output[i] } + divided, -32768, 32767);
		p_output[i] = static_cast<int16_t>(mixed);
		sum += mixed * mixed;
	}
	return sum;
}

// The same for |g| <= 32768, where g times any sample stays within 30 bits:
// no clamp before the division and 32-bit sums, so that the compiler can
// vectorise both loops.
int64_t mix_samples_bounded(int16_t *p_output, const int16_t *p_samples, uint32_t p_count, double p_gain,
		double p_divisor) {
	for (uint32_t i = 0; i < p_count; ++i) {
		// The largest product is 32768 times 32768, or 2^30, and adding a 16-bit output to the
		// quotient still fits 32 bits.
		const auto scaled = static_cast<int32_t>(p_gain * p_samples[i]);
		const auto divided = static_cast<int32_t>(static_cast<double>(scaled) / p_divisor);
		p_output[i] = static_cast<int16_t>(std::clamp<int32_t>(p_output[i] + divided, -32768, 32767));
	}
	int64_t sum = 0;
	for (uint32_t i = 0; i < p_count; ++i) {
		const int32_t sample = p_output[i];
		// The square of -32768 is 2^30, so the product fits int32_t before it is widened into the
		// sum.
		sum += sample * sample;
	}
	return sum;
}

} // namespace

// A failed encoder does not throw: it leaves has_opus_codecs_ false, which makes
// process_capture_data return at once and VoiceChat refuse to start its devices.
AudioProcessManager::AudioProcessManager() {
	int error = OPUS_OK;
	encoder_ = opus_encoder_create(SAMPLE_RATE, 1, OPUS_APPLICATION_VOIP, &error);
	if (error != OPUS_OK) {
		SPDLOG_ERROR("Failed to create Opus encoder. Error code: {} ({})", error, opus_strerror(error));
		if (encoder_ != nullptr) {
			opus_encoder_destroy(encoder_);
		}
		encoder_ = nullptr;
		has_opus_codecs_ = false;
	}
}

// No capture callback may still be running here, as it would encode with a destroyed encoder.
// VoiceChat's destructor closes its devices before this one runs.
AudioProcessManager::~AudioProcessManager() {
	if (encoder_ != nullptr) {
		opus_encoder_destroy(encoder_);
		encoder_ = nullptr;
	}
	clear();
}

// Finds the voice or builds it in place, with a queue limit that depends on whether it is the
// local player's loopback or a remote player. The returned reference is good only until clear()
// empties the table.
PlayerVoice &AudioProcessManager::get_or_create_voice(int64_t p_player_id) {
	auto found = voices_.find(p_player_id);
	if (found != voices_.end()) {
		return found->second;
	}
	const uint32_t limit = p_player_id == MY_PLAYER_ID ? MAX_LOOPBACK_QUEUED_SAMPLES : MAX_REMOTE_QUEUED_SAMPLES;
	// When two threads create the same voice, one insertion wins and the
	// other's voice is discarded.
	return voices_.emplace(std::piecewise_construct, std::forward_as_tuple(p_player_id), std::forward_as_tuple(limit))
			.first->second;
}

void AudioProcessManager::process_capture_data(const int16_t *p_samples, uint32_t p_count) {
	if (!has_opus_codecs_) {
		return;
	}
	// The boost is applied once, here, so everything later in the queue is already amplified and a
	// new boost affects only later blocks.
	std::vector<int16_t> &block = raw_capture_queue_.emplace_back(p_samples, p_samples + p_count);
	const double gain = mic_boost_.load(std::memory_order_relaxed);
	double sum = 0.0;
	for (int16_t &sample : block) {
		const double value = sample;
		// The level is taken from the samples before the boost, with the gain multiplied into the
		// squares, so it grows with the square root of the gain. A steady 1000 at gain 4 gives a
		// root mean square of 2000, while the stored samples become 4000.
		sum += value * value * gain;
		sample = boost_sample(gain, sample);
	}
	// A callback without samples leaves no block in the queue, and its level is stored as 0.
	if (block.empty()) {
		raw_capture_queue_.pop_back();
	}
	capture_activity_level_.store(calculate_root_mean_square(sum, p_count), std::memory_order_relaxed);

	// Equals the number of samples in raw_capture_queue_ between calls. Callbacks need not match
	// the frame length: after one and a half frames, one is popped and half a frame waits for the
	// next callback.
	pending_samples_ += p_count;
	while (pending_samples_ >= FRAME_SIZE) {
		std::vector<int16_t> frame = pop_raw_pcm_data_to_encode();
		// The mode is read again for each frame, so a change takes effect at the next frame even
		// within one callback.
		switch (audio_process_mode_.load(std::memory_order_relaxed)) {
			case LOOPBACK_RECORD:
			case LOOPBACK_PLAYBACK:
				get_or_create_voice(MY_PLAYER_ID).emplace_pcm_data(std::move(frame));
				break;
			case SEND: {
				OpusData packet;
				const opus_int32 result =
						opus_encode(encoder_, frame.data(), FRAME_SIZE, packet.get_data(), OpusData::BUFFER_SIZE);
				if (result < 0) {
					SPDLOG_ERROR("Opus encoding failed: {}", opus_strerror(result));
					// Leaves the switch only: the failed frame is lost and the loop goes on with
					// the next one.
					break;
				}
				packet.set_size(result);
				if (network_callback_) {
					network_callback_(std::move(packet));
				}
				break;
			}
			// The frame has already been popped, so no old speech builds up to be sent when the
			// mode returns to SEND.
			case DISCARD:
			default:
				break;
		}
	}
}

// Gathers one frame from as many queued blocks as it takes, and cuts the last one so that its
// remainder heads the next frame. The frame starts as zeros, so a queue that runs short would pad
// it with silence, and the counter stops at 0 instead of wrapping.
std::vector<int16_t> AudioProcessManager::pop_raw_pcm_data_to_encode() {
	std::vector<int16_t> frame(FRAME_SIZE, 0);
	uint32_t filled = 0;
	while (!raw_capture_queue_.empty() && filled < FRAME_SIZE) {
		std::vector<int16_t> &front = raw_capture_queue_.front();
		const auto taken = static_cast<uint32_t>(std::min<size_t>(FRAME_SIZE - filled, front.size()));
		std::copy_n(front.begin(), taken, frame.begin() + filled);
		front.erase(front.begin(), front.begin() + taken);
		filled += taken;
		if (front.empty()) {
			raw_capture_queue_.pop_front();
		}
	}
	pending_samples_ = pending_samples_ >= FRAME_SIZE ? pending_samples_ - FRAME_SIZE : 0;
	return frame;
}

void AudioProcessManager::play_network(int64_t p_player_id, const uint8_t *p_data, uint32_t p_size) {
	// Held over the decoding too: clear() must not destroy the voice or its
	// decoder meanwhile. Only clear() on the main thread contends for it.
	std::lock_guard<std::mutex> lock(receive_mutex_);
	PlayerVoice &voice = get_or_create_voice(p_player_id);
	OpusDecoder *decoder = voice.get_decoder();
	if (decoder == nullptr) {
		QV_PEER_WARN(peer_warnings_, p_player_id, "voice decoder", "Failed to decode Opus data of length {}. Error: {}",
				p_size, "Opus decoder is null");
		return;
	}
	// Opus reads an empty packet as a lost one and would conceal it with
	// made-up audio; a peer sending nothing is heard as nothing.
	if (p_data == nullptr || p_size == 0) {
		QV_PEER_WARN(peer_warnings_, p_player_id, "empty voice packet",
				"Failed to decode Opus data of length {}. Error: {}", p_size, "empty packet");
		return;
	}
	// At most one 20 ms block per packet; a longer packet is refused.
	std::vector<int16_t> block(FRAME_SIZE, 0);
	// Opus takes a signed length, and a larger unsigned one would turn negative in the cast.
	const auto size = static_cast<opus_int32>(std::min<uint32_t>(p_size, std::numeric_limits<opus_int32>::max()));
	const int result = opus_decode(decoder, p_data, size, block.data(), FRAME_SIZE, 0);
	if (result < 0) {
		QV_PEER_WARN(peer_warnings_, p_player_id, "bad voice packet", "Failed to decode Opus data of length {}. Error: {}",
				p_size, opus_strerror(result));
		return;
	}
	// The decoder returns the samples it wrote. A packet shorter than a frame must lose the zeros
	// behind them, or they would play as a gap.
	block.resize(static_cast<size_t>(result));
	voice.emplace_pcm_data(std::move(block));
}

// Adds to the buffer rather than overwriting it, so it must arrive holding silence. Each voice is
// divided by the number of voices, silent ones included: two voices at 20000 with gain 1 add 10000
// each and give 20000, where a plain sum would clip.
void AudioProcessManager::process_playback_data(int16_t *p_output, uint32_t p_frames) {
	const auto count = static_cast<int32_t>(voices_.size());
	if (voices_.empty() || count < 1) {
		return;
	}
	int32_t visited = 0;
	for (auto &[player_id, voice] : voices_) {
		// The table may gain voices while this loop runs. Those beyond the count wait for the next
		// callback, as the divisor did not allow for them.
		if (visited >= count) {
			break;
		}
		drain_pcm_buffer(p_output, p_frames, voice, count);
		++visited;
	}
}

uint32_t AudioProcessManager::drain_pcm_buffer(int16_t *p_output, uint32_t p_frames, PlayerVoice &p_voice,
		int32_t p_voice_count) {
	const double gain = p_voice.get_volume_boost();
	if (p_frames == 0) {
		p_voice.set_playback_activity_level(0.0f);
		return 0;
	}
	const double divisor = std::max(p_voice_count, 1);
	// A NaN, infinite or huge gain takes the slower path, which clamps before converting.
	const bool bounded_gain = std::isfinite(gain) && std::fabs(gain) <= 32768.0;
	uint32_t position = 0;
	// Squares of 16-bit samples: exact in 64 bits for any callback length.
	int64_t sum = 0;
	while (position < p_frames && p_voice.has_pcm_data()) {
		PlayerVoice::Block &block = p_voice.front_pcm_data();
		const auto taken = static_cast<uint32_t>(std::min<size_t>(p_frames - position, block.size()));
		sum += bounded_gain ? mix_samples_bounded(p_output + position, block.data(), taken, gain, divisor)
							: mix_samples(p_output + position, block.data(), taken, gain, divisor);
		position += taken;
		// A block longer than the space left keeps its tail at the front of the queue, so the next
		// callback goes on from the exact sample.
		if (taken < block.size()) {
			block.erase(block.begin(), block.begin() + taken);
		} else {
			p_voice.pop_pcm_data();
		}
	}
	// Averaged over the samples played, not those asked for, so a queue that runs dry does not
	// lower the level. With nothing queued, position is 0 and so is the level.
	p_voice.set_playback_activity_level(calculate_root_mean_square(static_cast<double>(sum), position));
	return position;
}

void AudioProcessManager::set_audio_process_mode(AudioProcessMode p_mode) {
	audio_process_mode_.store(p_mode, std::memory_order_relaxed);
}

AudioProcessManager::AudioProcessMode AudioProcessManager::get_audio_process_mode() const {
	return audio_process_mode_.load(std::memory_order_relaxed);
}

void AudioProcessManager::set_mic_boost(double p_boost) {
	mic_boost_.store(p_boost, std::memory_order_relaxed);
}

double AudioProcessManager::get_mic_boost() const {
	return mic_boost_.load(std::memory_order_relaxed);
}

// Acts on the local player's loopback voice, creating it if needed; remote players are set through
// set_volume_boost.
void AudioProcessManager::set_playback_amplification(double p_amplification) {
	playback_amplification_.store(p_amplification, std::memory_order_relaxed);
	get_or_create_voice(MY_PLAYER_ID).set_volume_boost(p_amplification);
}

// Does nothing for a player without a voice, and the value is not kept for later.
void AudioProcessManager::set_volume_boost(int64_t p_player_id, float p_boost) {
	auto found = voices_.find(p_player_id);
	if (found != voices_.end()) {
		found->second.set_volume_boost(p_boost);
	}
}

float AudioProcessManager::get_capture_activity_level() const {
	return capture_activity_level_.load(std::memory_order_relaxed);
}

float AudioProcessManager::get_activity_level(int64_t p_player_id) const {
	auto found = voices_.find(p_player_id);
	return found != voices_.end() ? found->second.get_playback_activity_level() : 0.0f;
}

// Silent voices count too: levels of 0.4 and 0 average 0.2.
float AudioProcessManager::get_average_playback_activity_level() const {
	double sum = 0.0;
	size_t count = 0;
	for (const auto &[player_id, voice] : voices_) {
		sum += voice.get_playback_activity_level();
		++count;
	}
	return count == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(count));
}

AudioProcessManager &AudioProcessManager::reset_activity_levels() {
	capture_activity_level_.store(0.0f, std::memory_order_relaxed);
	for (auto &[player_id, voice] : voices_) {
		voice.set_playback_activity_level(0.0f);
	}
	return *this;
}

// The lock holds off play_network only. The capture and playback callbacks do not take it, so
// callers stop the devices first, as VoiceChat does.
AudioProcessManager &AudioProcessManager::clear() {
	std::lock_guard<std::mutex> lock(receive_mutex_);
	raw_capture_queue_.clear();
	for (auto &[player_id, voice] : voices_) {
		voice.clear_pcm_data();
		voice.set_playback_activity_level(0.0f);
	}
	voices_.clear();
	// Reset along with the queue: a leftover count would make the next capture pop frames padded
	// with silence.
	pending_samples_ = 0;
	return *this;
}

// The callback runs inside process_capture_data and is stored without a lock, so set it before
// capture starts. While it is empty, encoded packets are dropped.
void AudioProcessManager::set_network_callback(NetworkCallback p_callback) {
	network_callback_ = std::move(p_callback);
}

// Scales full volume to about 1: a steady 16384 gives 0.5, and a block held at -32768 comes out
// just above 1.
float AudioProcessManager::calculate_root_mean_square(double p_sum_of_squares, uint32_t p_count) {
	if (p_count == 0) {
		return 0.0f;
	}
	return static_cast<float>(std::sqrt(p_sum_of_squares / p_count) / 32767.0);
}

double AudioProcessManager::calculate_sum_squares(const int16_t *p_samples, uint32_t p_count) {
	double sum = 0.0;
	for (uint32_t i = 0; i < p_count; ++i) {
		const double value = p_samples[i];
		sum += value * value;
	}
	return sum;
}

float AudioProcessManager::calculate_root_mean_square(const int16_t *p_samples, uint32_t p_count) {
	return calculate_root_mean_square(calculate_sum_squares(p_samples, p_count), p_count);
}
