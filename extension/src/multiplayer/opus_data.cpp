/*
 * Owns one heap buffer of BUFFER_SIZE bytes, with set_size recording how many are in use and
 * get_packet viewing that part; a moved-from object holds no buffer.
 */
#include "multiplayer/opus_data.hpp"

#include "util/scalable_memory.hpp"

#include <new>
#include <utility>

OpusData::OpusData() {
	data_ = static_cast<uint8_t *>(scalable_buffer_allocate(BUFFER_SIZE));
	if (data_ == nullptr) {
		throw std::bad_alloc();
	}
}

OpusData::~OpusData() {
	if (data_ != nullptr) {
		scalable_buffer_free(data_);
	}
}

OpusData::OpusData(OpusData &&p_other) noexcept :
		data_(std::exchange(p_other.data_, nullptr)), size_(std::exchange(p_other.size_, 0)) {}

OpusData &OpusData::operator=(OpusData &&p_other) noexcept {
	if (this != &p_other) {
		if (data_ != nullptr) {
			scalable_buffer_free(data_);
		}
		data_ = std::exchange(p_other.data_, nullptr);
		size_ = std::exchange(p_other.size_, 0);
	}
	return *this;
}

std::span<const uint8_t> OpusData::get_packet() const {
	if (data_ == nullptr || size_ <= 0) {
		return {};
	}
	// The view is capped at the buffer because set_size stores whatever it is given; it is valid
	// only while this object keeps the buffer.
	return { data_, static_cast<size_t>(size_ < BUFFER_SIZE ? size_ : BUFFER_SIZE) };
}

bool OpusData::set_size(int32_t p_size) {
	size_ = p_size;
	return p_size > 0;
}
