#pragma once

#include <cstdint>
#include <string>

namespace godot {

// A NUL-terminated narrow character buffer, as String::utf8() returns it.
class CharString {
	std::string data_;

public:
	CharString() = default;
	explicit CharString(std::string p_data) :
			data_(std::move(p_data)) {}

	const char *get_data() const { return data_.c_str(); }
	const char *ptr() const { return data_.c_str(); }
	int64_t length() const { return static_cast<int64_t>(data_.size()); }
	int64_t size() const { return static_cast<int64_t>(data_.size()) + 1; }
	const std::string &str() const { return data_; }
};

} // namespace godot
