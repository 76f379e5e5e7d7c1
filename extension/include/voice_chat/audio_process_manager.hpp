#pragma once

#include "multiplayer/opus_data.hpp"
#include "voice_chat/player_voice.hpp"
#include "util/peer_warnings.hpp"

#include <oneapi/tbb/concurrent_map.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

struct OpusEncoder;

// The sample-level part of voice chat, without devices, engine or network:
// captured samples are boosted, metered and cut into 20 ms blocks, which the
// mode loops back, drops or encodes for the network; packets from remote
// players are decoded onto one voice each, and every voice is mixed into the
// playback buffer. Format: signed 16-bit, mono, 48000 Hz.
class AudioProcessManager {
public:
	enum AudioProcessMode : int32_t {
		LOOPBACK_RECORD = 0,
		LOOPBACK_PLAYBACK = 1,
		DISCARD = 2,
		SEND = 3,
	};

	using NetworkCallback = std::function<void(OpusData &&)>;

	// The key of the local loopback voice.
	static constexpr int64_t MY_PLAYER_ID = 0;
	static constexpr int32_t SAMPLE_RATE = 48000;
	// One 20 ms block.
	static constexpr uint32_t FRAME_SIZE = 960;
	// A remote voice keeps at most this much audio waiting (300 ms); a peer
	// sending faster than the loudspeaker plays loses its oldest audio.
	static constexpr uint32_t MAX_REMOTE_QUEUED_SAMPLES = SAMPLE_RATE * 3 / 10;
	// The loopback voice holds a whole microphone-test recording (10 s) before
	// playback starts; a little more is kept for the callbacks' jitter.
	static constexpr uint32_t MAX_LOOPBACK_QUEUED_SAMPLES = SAMPLE_RATE * 12;

private:
	OpusEncoder *encoder_ = nullptr;
	bool has_opus_codecs_ = true;
	// Capture thread only.
	std::deque<std::vector<int16_t>> raw_capture_queue_;
	uint32_t pending_samples_ = 0;
	tbb::concurrent_map<int64_t, PlayerVoice> voices_;
	std::atomic<double> mic_boost_{ 1.0 };
	std::atomic<double> playback_amplification_{ 1.0 };
	std::atomic<float> capture_activity_level_{ 0.0f };
	NetworkCallback network_callback_;
	std::atomic<AudioProcessMode> audio_process_mode_{ DISCARD };
	// Keeps clear() from destroying voices under a packet being received.
	std::mutex receive_mutex_;
	// A peer's undecodable packets, logged about once a second each.
	PeerWarnings peer_warnings_;

	PlayerVoice &get_or_create_voice(int64_t p_player_id);

public:
	AudioProcessManager();
	~AudioProcessManager();
	AudioProcessManager(const AudioProcessManager &) = delete;
	AudioProcessManager &operator=(const AudioProcessManager &) = delete;

	// Capture device thread (the playback thread during the playback test).
	void process_capture_data(const int16_t *p_samples, uint32_t p_count);
	std::vector<int16_t> pop_raw_pcm_data_to_encode();

	// The coordinator's incoming-messages thread.
	void play_network(int64_t p_player_id, const uint8_t *p_data, uint32_t p_size);

	// Playback device thread; output arrives zeroed.
	void process_playback_data(int16_t *p_output, uint32_t p_frames);
	uint32_t drain_pcm_buffer(int16_t *p_output, uint32_t p_frames, PlayerVoice &p_voice, int32_t p_voice_count);

	// Main thread.
	void set_audio_process_mode(AudioProcessMode p_mode);
	AudioProcessMode get_audio_process_mode() const;
	void set_mic_boost(double p_boost);
	double get_mic_boost() const;
	void set_playback_amplification(double p_amplification);
	void set_volume_boost(int64_t p_player_id, float p_boost);
	float get_capture_activity_level() const;
	float get_activity_level(int64_t p_player_id) const;
	float get_average_playback_activity_level() const;
	AudioProcessManager &reset_activity_levels();
	// With both devices stopped.
	AudioProcessManager &clear();
	// Before capture starts.
	void set_network_callback(NetworkCallback p_callback);

	bool has_opus_codecs() const { return has_opus_codecs_; }

	static float calculate_root_mean_square(double p_sum_of_squares, uint32_t p_count);
	static double calculate_sum_squares(const int16_t *p_samples, uint32_t p_count);
	static float calculate_root_mean_square(const int16_t *p_samples, uint32_t p_count);
};
