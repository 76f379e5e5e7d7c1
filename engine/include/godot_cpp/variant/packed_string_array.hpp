/*
 * Wraps a std::vector of String in the engine's array interface; a copy has its own list, so
 * changing one leaves the other as it was.
 */
#pragma once

#include <godot_cpp/variant/string.hpp>

#include <cstdint>
#include <vector>

namespace godot {

// A list of texts with value semantics.
class PackedStringArray {
	std::vector<String> data_;

public:
	PackedStringArray() = default;

	int64_t size() const { return static_cast<int64_t>(data_.size()); }
	bool is_empty() const { return data_.empty(); }
	bool push_back(const String &p_value) {
		data_.push_back(p_value);
		return true;
	}
	bool append(const String &p_value) { return push_back(p_value); }
	void clear() { data_.clear(); }
	// A linear search by exact, case-sensitive comparison, so its cost grows with the list; an
	// empty list gives false.
	bool has(const String &p_value) const {
		for (const String &value : data_) {
			if (value == p_value) {
				return true;
			}
		}
		return false;
	}
	// Neither form checks the index, nor does set(): it must be from 0 to size() - 1, and writing
	// does not extend the list.
	const String &operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }
	String &operator[](int64_t p_index) { return data_[static_cast<size_t>(p_index)]; }
	void set(int64_t p_index, const String &p_value) { data_[static_cast<size_t>(p_index)] = p_value; }

	// Lets a range-based for loop read the texts; adding or clearing elements during the loop can
	// invalidate the iterators.
	std::vector<String>::const_iterator begin() const { return data_.begin(); }
	std::vector<String>::const_iterator end() const { return data_.end(); }

	bool operator==(const PackedStringArray &p_other) const { return data_ == p_other.data_; }
	bool operator!=(const PackedStringArray &p_other) const { return data_ != p_other.data_; }
};

} // namespace godot
