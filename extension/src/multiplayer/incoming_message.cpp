/*
 * Keeps one received message in a buffer of its own, with a typed view of it once the bytes have
 * passed verification. Construction only copies the bytes; deserialise() then checks them and sets
 * message_. That pointer leads into data_, so the two change together: a copy finds the root again
 * in its new buffer, a move takes both over.
 */
#include "multiplayer/incoming_message.hpp"

#include "util/scalable_memory.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace {
// The root offset, a table's offset to its vtable and the smallest vtable.
constexpr size_t MIN_BUFFER_SIZE =
		sizeof(flatbuffers::uoffset_t) + sizeof(flatbuffers::soffset_t) + 2 * sizeof(flatbuffers::voffset_t);
} // namespace

uint8_t *IncomingMessage::copy_bytes(const uint8_t *p_bytes, uint64_t p_size) {
	if (p_size == 0) {
		return nullptr;
	}
	auto *data = static_cast<uint8_t *>(scalable_buffer_allocate(p_size));
	if (data != nullptr) {
		std::memcpy(data, p_bytes, p_size);
	}
	return data;
}

IncomingMessage::IncomingMessage(int64_t p_player_id, int64_t p_stream_id, std::span<const uint8_t> p_bytes) :
		player_id_(p_player_id), stream_id_(p_stream_id), size_(p_bytes.size()) {
	data_ = copy_bytes(p_bytes.data(), size_);
	// copy_bytes() also returns null for an empty message, so null means a failed allocation only
	// when there were bytes to copy.
	if (data_ == nullptr && size_ != 0) {
		throw std::bad_alloc();
	}
}

IncomingMessage::~IncomingMessage() {
	release();
}

void IncomingMessage::release() {
	if (data_ != nullptr) {
		scalable_buffer_free(data_);
	}
	data_ = nullptr;
	size_ = 0;
	message_ = nullptr;
}

IncomingMessage::IncomingMessage(const IncomingMessage &p_other) noexcept :
		player_id_(p_other.player_id_), stream_id_(p_other.stream_id_), size_(p_other.size_) {
	data_ = copy_bytes(p_other.data_, size_);
	if (data_ == nullptr && size_ != 0) {
		std::terminate();
	}
	// The source's root points into the source's buffer. The bytes are the same, so the root is
	// looked up again in the copy without a second verification.
	if (p_other.message_ != nullptr) {
		message_ = flatice::GetGameMessage(data_);
	}
}

IncomingMessage &IncomingMessage::operator=(const IncomingMessage &p_other) noexcept {
	// Without this, release() would free the very bytes about to be copied.
	if (this == &p_other) {
		return *this;
	}
	release();
	player_id_ = p_other.player_id_;
	stream_id_ = p_other.stream_id_;
	size_ = p_other.size_;
	data_ = copy_bytes(p_other.data_, size_);
	if (data_ == nullptr && size_ != 0) {
		std::terminate();
	}
	if (p_other.message_ != nullptr) {
		message_ = flatice::GetGameMessage(data_);
	}
	return *this;
}

// The source is left without a buffer, so its destructor frees nothing; its stream id stays.
IncomingMessage::IncomingMessage(IncomingMessage &&p_other) noexcept :
		player_id_(std::exchange(p_other.player_id_, 0)),
		stream_id_(p_other.stream_id_),
		data_(std::exchange(p_other.data_, nullptr)),
		size_(std::exchange(p_other.size_, 0)),
		message_(std::exchange(p_other.message_, nullptr)) {}

IncomingMessage &IncomingMessage::operator=(IncomingMessage &&p_other) noexcept {
	if (this == &p_other) {
		return *this;
	}
	release();
	player_id_ = std::exchange(p_other.player_id_, 0);
	stream_id_ = p_other.stream_id_;
	data_ = std::exchange(p_other.data_, nullptr);
	size_ = std::exchange(p_other.size_, 0);
	message_ = std::exchange(p_other.message_, nullptr);
	return *this;
}

bool IncomingMessage::deserialise() {
	message_ = verified_root(data_, size_);
	return message_ != nullptr;
}

bool IncomingMessage::verify(const uint8_t *p_data, size_t p_size) {
	return verified_root(p_data, p_size) != nullptr;
}

const flatice::GameMessage *IncomingMessage::verified_root(const uint8_t *p_data, size_t p_size) {
	// The minimum is 4 + 4 + 2 * 2 = 12 bytes, so 11 bytes are refused before the verifier runs.
	if (p_data == nullptr || p_size < MIN_BUFFER_SIZE || p_size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
		return nullptr;
	}
	flatbuffers::Verifier verifier(p_data, p_size);
	if (!flatice::VerifyGameMessageBuffer(verifier)) {
		return nullptr;
	}
	const flatice::GameMessage *root = flatice::GetGameMessage(p_data);
	const flatice::EnemyLocations *enemies = root->message_as_ENEMY_LOCATIONS();
	// The offset counts from the start of the buffer: with an alignment of 8, locations at offset
	// 20 leave 4 and the whole message is refused.
	if (enemies != nullptr && enemies->locations() != nullptr &&
			static_cast<size_t>(enemies->locations()->Data() - p_data) % alignof(flatice::EnemyLocation) != 0) {
		return nullptr;
	}
	return root;
}
