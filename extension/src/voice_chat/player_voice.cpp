/*
 * Buffers the PCM blocks of one voice between a producer and a consumer, next to an Opus decoder
 * for 48 kHz mono. Blocks enter through queue_; the consumer takes them one at a time into front_,
 * and a block in front_ no longer counts towards the sample bound.
 */
#include "voice_chat/player_voice.hpp"

#include <opus.h>
#include <spdlog/spdlog.h>

#include <utility>

PlayerVoice::PlayerVoice(uint32_t p_max_queued_samples) :
		max_queued_samples_(p_max_queued_samples) {
	int error = OPUS_OK;
	decoder_ = opus_decoder_create(48000, 1, &error);
	if (error != OPUS_OK) {
		SPDLOG_ERROR("Failed to create Opus decoder. Error code: {} ({})", error, opus_strerror(error));
		if (decoder_ != nullptr) {
			opus_decoder_destroy(decoder_);
		}
		decoder_ = nullptr;
	}
}

PlayerVoice::~PlayerVoice() {
	if (decoder_ != nullptr) {
		opus_decoder_destroy(decoder_);
	}
}

void PlayerVoice::emplace_pcm_data(Block &&p_block) {
	const auto size = static_cast<uint32_t>(p_block.size());
	if (size == 0) {
		return;
	}
	// Counted before it is visible, so the consumer's subtraction never runs
	// ahead of the addition.
	queued_samples_.fetch_add(size, std::memory_order_acq_rel);
	queue_.push(std::move(p_block));
	Block oldest;
	// The oldest blocks go first, so a slow consumer loses old sound instead of falling behind.
	// With a bound of 1000 and blocks of 480, the third makes 1440; one is dropped and 960 stay.
	while (queued_samples_.load(std::memory_order_acquire) > max_queued_samples_ && queue_.try_pop(oldest)) {
		queued_samples_.fetch_sub(static_cast<uint32_t>(oldest.size()), std::memory_order_acq_rel);
	}
}

bool PlayerVoice::has_pcm_data() {
	while (front_.empty()) {
		if (!queue_.try_pop(front_)) {
			return false;
		}
		queued_samples_.fetch_sub(static_cast<uint32_t>(front_.size()), std::memory_order_acq_rel);
	}
	return true;
}

PlayerVoice::Block &PlayerVoice::front_pcm_data() {
	has_pcm_data();
	return front_;
}

// Drops the block held in front_, or the next queued one if none is held.
void PlayerVoice::pop_pcm_data() {
	if (!front_.empty()) {
		front_.clear();
		return;
	}
	if (queue_.try_pop(front_)) {
		queued_samples_.fetch_sub(static_cast<uint32_t>(front_.size()), std::memory_order_acq_rel);
		front_.clear();
	}
}

void PlayerVoice::clear_pcm_data() {
	queue_.clear();
	queued_samples_.store(0, std::memory_order_release);
	front_ = Block();
}
