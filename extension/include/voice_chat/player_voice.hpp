#pragma once

#include "util/scalable_memory.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

struct OpusDecoder;

// One voice heard through the loudspeaker: a remote player's decoded packets
// or the local loopback. Its PCM queue is a hand-over between one producer
// (the incoming-messages thread for a remote voice, the capture thread for the
// loopback voice) and one consumer (the playback thread): whole blocks cross
// through a lock-free queue, and the consumer keeps the block it is reading
// from in the voice. The queue holds at most max_queued_samples; beyond that
// the producer drops the oldest blocks, so a flood cannot grow memory.
class PlayerVoice {
public:
	using Block = std::vector<int16_t>;

private:
	ConcurrentQueue<Block> queue_;
	// Samples in queue_ (not in the consumer's block); changed by both sides.
	std::atomic<uint32_t> queued_samples_{ 0 };
	uint32_t max_queued_samples_;
	// The consumer's block: the oldest audio, taken out of queue_. Playback
	// thread only (and clear_pcm_data with both devices stopped).
	Block front_;
	std::atomic<float> playback_activity_level_{ 0.0f };
	std::atomic<double> volume_boost_{ 1.0 };
	OpusDecoder *decoder_ = nullptr;

public:
	explicit PlayerVoice(uint32_t p_max_queued_samples);
	~PlayerVoice();
	PlayerVoice(const PlayerVoice &) = delete;
	PlayerVoice &operator=(const PlayerVoice &) = delete;
	PlayerVoice(PlayerVoice &&) = delete;
	PlayerVoice &operator=(PlayerVoice &&) = delete;

	// Producer side. An empty block is kept out of the queue.
	void emplace_pcm_data(Block &&p_block);

	// Consumer side: the oldest block, modifiable, and dropping it.
	bool has_pcm_data();
	Block &front_pcm_data();
	void pop_pcm_data();

	// Drops every block; with no producer or consumer running.
	void clear_pcm_data();

	// Samples waiting in the queue, not counting the consumer's block.
	uint32_t get_queued_samples() const { return queued_samples_.load(std::memory_order_acquire); }
	uint32_t get_max_queued_samples() const { return max_queued_samples_; }

	float get_playback_activity_level() const { return playback_activity_level_.load(std::memory_order_relaxed); }
	void set_playback_activity_level(float p_level) { playback_activity_level_.store(p_level, std::memory_order_relaxed); }
	double get_volume_boost() const { return volume_boost_.load(std::memory_order_relaxed); }
	void set_volume_boost(double p_boost) { volume_boost_.store(p_boost, std::memory_order_relaxed); }

	// Null when creating the decoder failed.
	OpusDecoder *get_decoder() const { return decoder_; }
};
