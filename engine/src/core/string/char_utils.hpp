/*
 * Turns hexadecimal digits into their values and writes code points out as UTF-8 bytes, keeping no
 * state of its own.
 */
#pragma once

#include <string>

namespace standin::internal {

// The value of one hexadecimal digit, or -1.
inline int hex_value(char32_t p_c) {
	if (p_c >= '0' && p_c <= '9') {
		return static_cast<int>(p_c - '0');
	}
	if (p_c >= 'a' && p_c <= 'f') {
		return static_cast<int>(p_c - 'a' + 10);
	}
	if (p_c >= 'A' && p_c <= 'F') {
		return static_cast<int>(p_c - 'A' + 10);
	}
	return -1;
}

// Appends the UTF-8 encoding of one code point.
inline void append_utf8(std::string &r_out, char32_t p_c) {
	// The size of the code point picks one to four bytes: the first carries the length mark and
	// the top bits, each later one six more bits. U+20AC takes the three-byte branch and becomes
	// E2 82 AC.
	if (p_c < 0x80) {
		r_out += static_cast<char>(p_c);
	} else if (p_c < 0x800) {
		r_out += static_cast<char>(0xC0 | (p_c >> 6));
		r_out += static_cast<char>(0x80 | (p_c & 0x3F));
	} else if (p_c < 0x10000) {
		r_out += static_cast<char>(0xE0 | (p_c >> 12));
		r_out += static_cast<char>(0x80 | ((p_c >> 6) & 0x3F));
		r_out += static_cast<char>(0x80 | (p_c & 0x3F));
	} else {
		r_out += static_cast<char>(0xF0 | (p_c >> 18));
		r_out += static_cast<char>(0x80 | ((p_c >> 12) & 0x3F));
		r_out += static_cast<char>(0x80 | ((p_c >> 6) & 0x3F));
		r_out += static_cast<char>(0x80 | (p_c & 0x3F));
	}
}

} // namespace standin::internal
