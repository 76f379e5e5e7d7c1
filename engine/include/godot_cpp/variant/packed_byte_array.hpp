/*
 * Wraps a std::vector of bytes in the engine's array interface, with signed 64-bit sizes and
 * values; a copy has its own bytes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace godot {

// A byte array with value semantics.
class PackedByteArray {
	std::vector<uint8_t> data_;

public:
	PackedByteArray() = default;

	int64_t size() const { return static_cast<int64_t>(data_.size()); }
	bool is_empty() const { return data_.empty(); }
	int64_t resize(int64_t p_size) {
		// Added bytes are zero. A negative size must not be passed, as the cast would make it
		// huge.
		data_.resize(static_cast<size_t>(p_size));
		return 0;
	}
	bool push_back(int64_t p_value) {
		// Only the low eight bits are kept: 300 is stored as 44 and -1 as 255.
		data_.push_back(static_cast<uint8_t>(p_value));
		return true;
	}
	void clear() { data_.clear(); }
	// The pointer is invalid once a resize or push_back moves the storage.
	uint8_t *ptrw() { return data_.data(); }
	const uint8_t *ptr() const { return data_.data(); }
	const uint8_t &operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }
	uint8_t &operator[](int64_t p_index) { return data_[static_cast<size_t>(p_index)]; }
	void set(int64_t p_index, int64_t p_value) { data_[static_cast<size_t>(p_index)] = static_cast<uint8_t>(p_value); }

	bool operator==(const PackedByteArray &p_other) const { return data_ == p_other.data_; }
	bool operator!=(const PackedByteArray &p_other) const { return data_ != p_other.data_; }
};

} // namespace godot
