#pragma once

#include <godot_cpp/variant/char_string.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {
struct TextAccess; // the stand-in's own access to the stored text
}

namespace godot {

class StringName;
class NodePath;

// The engine's text type: a sequence of Unicode code points.
class String {
	friend struct ::standin::TextAccess;

	std::u32string data_;

	explicit String(std::u32string p_text) :
			data_(std::move(p_text)) {}

public:
	String() = default;
	// Narrow character strings are read as Latin-1, as the bindings do; use
	// String::utf8 for UTF-8 bytes.
	String(const char *p_latin1);
	String(const char32_t *p_text);
	String(const StringName &p_name);
	String(const NodePath &p_path);

	// Decodes UTF-8 bytes; p_len < 0 reads up to the first NUL byte. Invalid
	// sequences become U+FFFD and are reported as the engine does.
	static String utf8(const char *p_utf8, int64_t p_len = -1);
	// The digits of the number in the base (2 to 36), letters in lower case
	// unless p_capitalize_hex.
	static String num_int64(int64_t p_number, int64_t p_base = 10, bool p_capitalize_hex = false);
	static String num_uint64(uint64_t p_number, int64_t p_base = 10, bool p_capitalize_hex = false);
	static String num(double p_number, int64_t p_decimals = -1);
	static String chr(int64_t p_char);

	CharString utf8() const;
	CharString ascii() const;

	int64_t length() const { return static_cast<int64_t>(data_.size()); }
	bool is_empty() const { return data_.empty(); }
	const char32_t *ptr() const { return data_.c_str(); }
	const char32_t &operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }

	String substr(int64_t p_from, int64_t p_len = -1) const;
	int64_t find(const String &p_what, int64_t p_from = 0) const;
	bool begins_with(const String &p_text) const;
	bool ends_with(const String &p_text) const;
	String replace(const String &p_what, const String &p_forwhat) const;
	String strip_edges(bool p_left = true, bool p_right = true) const;
	String to_upper() const;
	String to_lower() const;
	int64_t to_int() const;
	double to_float() const;
	bool is_valid_int() const;

	String operator+(const String &p_other) const;
	String &operator+=(const String &p_str);
	String &operator+=(char32_t p_char);
	bool operator==(const String &p_other) const { return data_ == p_other.data_; }
	bool operator!=(const String &p_other) const { return data_ != p_other.data_; }
	bool operator<(const String &p_other) const { return data_ < p_other.data_; }
	bool operator==(const char *p_str) const;
	bool operator!=(const char *p_str) const { return !(*this == p_str); }
};

String operator+(const char *p_left, const String &p_right);

} // namespace godot
