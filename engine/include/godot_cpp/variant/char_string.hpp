#pragma once

#include <cstdint>
#include <string>

namespace godot {

class String;

// A NUL-terminated narrow character buffer, as String::utf8() returns it.
// Its size counts the terminating NUL; an empty buffer has size 0.
class CharString {
	friend class String;

	std::string data_;

	explicit CharString(std::string p_data) :
			data_(std::move(p_data)) {}

public:
	CharString() = default;
	CharString(const char *p_cstr) :
			data_(p_cstr != nullptr ? p_cstr : "") {}

	const char *get_data() const { return data_.c_str(); }
	const char *ptr() const { return data_.c_str(); }
	int64_t length() const { return static_cast<int64_t>(data_.size()); }
	int64_t size() const { return data_.empty() ? 0 : static_cast<int64_t>(data_.size()) + 1; }
	const char &operator[](int64_t p_index) const { return data_.c_str()[p_index]; }
	bool operator<(const CharString &p_right) const { return data_ < p_right.data_; }
};

} // namespace godot
