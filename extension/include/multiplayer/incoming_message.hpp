#pragma once

#include <flatice_generated.h>

#include <cstddef>
#include <cstdint>
#include <span>

// One received peer-to-peer datagram: who sent it, on which ICE stream, and a
// private copy of its bytes from the scalable allocator; once verified, the
// root GameMessage inside that copy. Never shared: constructed on the ICE
// thread, verified on the sync coordinator's incoming thread, then moved to
// an observer or a node's queue and read on the main thread.
class IncomingMessage {
	int64_t player_id_ = 0;
	int64_t stream_id_ = 0;
	uint8_t *data_ = nullptr;
	uint64_t size_ = 0;
	// Null, or the root table inside data_.
	const flatice::GameMessage *message_ = nullptr;

	void release();
	// A new buffer with a copy of p_size bytes; null when p_size is 0.
	static uint8_t *copy_bytes(const uint8_t *p_bytes, uint64_t p_size);
	// The root table when the bytes pass verify, otherwise null.
	static const flatice::GameMessage *verified_root(const uint8_t *p_data, size_t p_size);

public:
	IncomingMessage() = default;
	// Copies the bytes (no buffer for an empty view); throws std::bad_alloc
	// when the copy cannot be allocated.
	IncomingMessage(int64_t p_player_id, int64_t p_stream_id, std::span<const uint8_t> p_bytes);
	~IncomingMessage();

	// Copies duplicate the bytes; a verified source gives a verified copy whose
	// message lies in the copy's own buffer. An allocation failure here ends
	// the process.
	IncomingMessage(const IncomingMessage &p_other) noexcept;
	IncomingMessage &operator=(const IncomingMessage &p_other) noexcept;
	// Moves leave the source with player id 0, no bytes and no message.
	IncomingMessage(IncomingMessage &&p_other) noexcept;
	IncomingMessage &operator=(IncomingMessage &&p_other) noexcept;

	// Verifies the bytes as a flatice::GameMessage; on success the message is
	// the root table, otherwise (also without bytes) it is null.
	bool deserialise();

	int64_t get_player_id() const { return player_id_; }
	const flatice::GameMessage *get_message() const { return message_; }

	// The verification of deserialise: FlatBuffers' verifier with its default
	// options, after a size check (the verifier only asserts on buffers of
	// 2^31 - 1 bytes or more), and with the structs of an enemy list aligned
	// to their 8 bytes (the verifier checks only the list's length field). The
	// bytes must start at an address aligned to 8.
	static bool verify(const uint8_t *p_data, size_t p_size);
};
