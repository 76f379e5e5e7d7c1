#pragma once

#include <cstdint>
#include <span>

// One encoded voice packet: a fixed buffer from the scalable allocator, large
// enough for one Opus packet of a 20 ms block, and the number of bytes the
// encoder wrote into it. Move-only: a packet belongs to one thread at a time
// (filled on the audio capture thread, released on the sync coordinator's
// outgoing thread after sending).
class OpusData {
public:
	// The capacity the encoder is told.
	static constexpr int32_t BUFFER_SIZE = 3828;

private:
	uint8_t *data_ = nullptr;
	int32_t size_ = 0;

public:
	// Throws std::bad_alloc when the buffer cannot be allocated.
	OpusData();
	~OpusData();
	OpusData(const OpusData &) = delete;
	OpusData &operator=(const OpusData &) = delete;
	OpusData(OpusData &&p_other) noexcept;
	OpusData &operator=(OpusData &&p_other) noexcept;

	uint8_t *get_data() { return data_; }
	const uint8_t *get_data() const { return data_; }
	int32_t get_size() const { return size_; }
	// Stores the size; true when it is greater than 0 (the encoder's negative
	// results are error codes).
	bool set_size(int32_t p_size);
	// The packet's bytes: the first get_size() bytes of the buffer, never more
	// than the buffer holds; empty for a size of 0 or less and without buffer.
	std::span<const uint8_t> get_packet() const;
};
