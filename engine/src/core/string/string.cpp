/*
 * Builds, converts, searches and edits text held as one char32_t per code point, so lengths and
 * positions count code points, not bytes. Byte input enters either as Latin-1, one byte to one
 * code point, or through a checking UTF-8 decoder. The editing methods return a new string and
 * leave the original alone, except for the two += operators. An engine error is logged for broken
 * UTF-8 and for number bases out of range, and the caller still gets a usable string back.
 */
#include <godot_cpp/variant/node_path.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include "core/io/engine_log.hpp"
#include "core/string/char_utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>

namespace godot {

namespace {

using standin::internal::append_utf8;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes one code point at p_in; returns the number of bytes taken, or 0 for
// an invalid sequence (one byte is then skipped by the caller).
size_t decode_utf8(const unsigned char *p_in, size_t p_len, char32_t &r_c) {
	// The first byte is read unchecked, so p_len must be at least 1.
	const unsigned char b0 = p_in[0];
	if (b0 < 0x80) {
		r_c = b0;
		return 1;
	}
	size_t count;
	char32_t c;
	char32_t min;
	if ((b0 & 0xE0) == 0xC0) {
		count = 2;
		c = b0 & 0x1F;
		min = 0x80;
	} else if ((b0 & 0xF0) == 0xE0) {
		count = 3;
		c = b0 & 0x0F;
		min = 0x800;
	} else if ((b0 & 0xF8) == 0xF0) {
		count = 4;
		c = b0 & 0x07;
		min = 0x10000;
	} else {
		return 0;
	}
	if (count > p_len) {
		return 0;
	}
	for (size_t i = 1; i < count; ++i) {
		if ((p_in[i] & 0xC0) != 0x80) {
			return 0;
		}
		// Each continuation byte adds six bits: E2 82 AC starts at 0x2, grows to 0x82 and ends as
		// 0x20AC.
		c = (c << 6) | (p_in[i] & 0x3F);
	}
	// Refuses values that a shorter sequence could hold, such as C0 80, which decodes to 0 and
	// lies below the two-byte minimum of 0x80. Surrogates and values past the Unicode range are
	// refused too.
	if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
		return 0;
	}
	r_c = c;
	return count;
}

} // namespace

String::String(const char *p_latin1) {
	if (p_latin1 == nullptr) {
		return;
	}
	// Read as unsigned, so that a byte such as 0xE9 becomes U+00E9 and isn't sign-extended into a
	// huge value.
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(p_latin1); *p != 0; ++p) {
		data_ += static_cast<char32_t>(*p);
	}
}

String::String(const char32_t *p_text) {
	if (p_text != nullptr) {
		data_ = p_text;
	}
}

String::String(const StringName &p_name) :
		String(utf8(p_name.utf8_view().c_str(), static_cast<int64_t>(p_name.utf8_view().size()))) {}

String::String(const NodePath &p_path) {
	if (p_path.is_absolute()) {
		data_ += U'/';
	}
	for (int64_t i = 0; i < p_path.get_name_count(); ++i) {
		if (i > 0) {
			data_ += U'/';
		}
		data_ += String(p_path.get_name(i)).data_;
	}
}

String String::utf8(const char *p_utf8, int64_t p_len) {
	String result;
	if (p_utf8 == nullptr) {
		return result;
	}
	// A negative length means that the text is zero-terminated and has to be measured.
	const size_t len = p_len < 0 ? std::strlen(p_utf8) : static_cast<size_t>(p_len);
	const auto *in = reinterpret_cast<const unsigned char *>(p_utf8);
	bool invalid = false;
	size_t i = 0;
	while (i < len) {
		// A zero byte ends the text even when p_len reaches further.
		if (in[i] == 0) {
			break;
		}
		char32_t c = 0;
		const size_t taken = decode_utf8(in + i, len - i, c);
		if (taken == 0) {
			invalid = true;
			result.data_ += REPLACEMENT_CHARACTER;
			// Skipping a single byte lets decoding pick up again at once: C3 41 gives a
			// replacement character and then "A".
			++i;
		} else {
			result.data_ += c;
			i += taken;
		}
	}
	// Reported once per text, however many bytes were bad.
	if (invalid) {
		standin::log_engine_error("Unicode parsing error: Invalid unicode codepoint.");
	}
	return result;
}

namespace {

// Takes digits from the lowest up and puts each in front: 255 in base 16 gives "f", then "ff". The
// base must have passed valid_base, because the symbols run out after 36, base 1 would never end
// and base 0 would divide by zero.
std::string digits(uint64_t p_number, int64_t p_base, bool p_capitalize_hex) {
	const char *const symbols = p_capitalize_hex ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
	const uint64_t base = static_cast<uint64_t>(p_base);
	std::string out;
	// The body runs before the test, so that 0 gives "0" and not an empty text.
	do {
		out.insert(out.begin(), symbols[p_number % base]);
		p_number /= base;
	} while (p_number != 0);
	return out;
}

bool valid_base(int64_t p_base) {
	if (p_base < 2 || p_base > 36) {
		standin::log_engine_error("Condition \"base < 2 || base > 36\" is true. Returning: \"\"");
		return false;
	}
	return true;
}

} // namespace

String String::num_int64(int64_t p_number, int64_t p_base, bool p_capitalize_hex) {
	if (!valid_base(p_base)) {
		return String();
	}
	// The magnitude as unsigned, so that the most negative number has one.
	const uint64_t magnitude = p_number < 0 ? 0 - static_cast<uint64_t>(p_number) : static_cast<uint64_t>(p_number);
	// Appended, not concatenated with a literal: g++ 12 at -O3 takes that for
	// an overlapping copy (-Wrestrict).
	std::string text;
	if (p_number < 0) {
		text.push_back('-');
	}
	text += digits(magnitude, p_base, p_capitalize_hex);
	return String(text.c_str());
}

String String::num_uint64(uint64_t p_number, int64_t p_base, bool p_capitalize_hex) {
	if (!valid_base(p_base)) {
		return String();
	}
	return String(digits(p_number, p_base, p_capitalize_hex).c_str());
}

String String::num(double p_number, int64_t p_decimals) {
	char buffer[64];
	// Negative decimals ask for the short form with up to 14 significant digits and no trailing
	// zeros, so 0.5 stays "0.5". Otherwise the count is fixed, and it is capped at 32 before the
	// cast so that a large value can't wrap.
	if (p_decimals < 0) {
		std::snprintf(buffer, sizeof(buffer), "%.14g", p_number);
	} else {
		std::snprintf(buffer, sizeof(buffer), "%.*f", static_cast<int>(std::min<int64_t>(p_decimals, 32)), p_number);
	}
	return String(buffer);
}

String String::chr(int64_t p_char) {
	return String(std::u32string(1, static_cast<char32_t>(p_char)));
}

CharString String::utf8() const {
	std::string out;
	out.reserve(data_.size());
	for (char32_t c : data_) {
		append_utf8(out, c);
	}
	return CharString(std::move(out));
}

CharString String::ascii() const {
	std::string out;
	out.reserve(data_.size());
	for (char32_t c : data_) {
		// One byte per code point, so positions in the result match those in the text.
		out += c < 0x80 ? static_cast<char>(c) : '?';
	}
	return CharString(std::move(out));
}

String String::substr(int64_t p_from, int64_t p_len) const {
	if (p_from < 0 || p_from >= length()) {
		return String();
	}
	// A negative length means up to the end; a length that is too large is cut there by substr.
	const size_t count = p_len < 0 ? std::u32string::npos : static_cast<size_t>(p_len);
	return String(data_.substr(static_cast<size_t>(p_from), count));
}

int64_t String::find(const String &p_what, int64_t p_from) const {
	if (p_from < 0) {
		return -1;
	}
	// A start past the end finds nothing and gives -1. An empty p_what is found at p_from itself.
	const size_t at = data_.find(p_what.data_, static_cast<size_t>(p_from));
	return at == std::u32string::npos ? -1 : static_cast<int64_t>(at);
}

bool String::begins_with(const String &p_prefix) const {
	// compare stops at the end of the text, so a prefix longer than the text comes out unequal.
	return data_.compare(0, p_prefix.data_.size(), p_prefix.data_) == 0;
}

bool String::ends_with(const String &p_suffix) const {
	// The sizes are compared first, since the unsigned subtraction would wrap for a longer suffix.
	return data_.size() >= p_suffix.data_.size() &&
			data_.compare(data_.size() - p_suffix.data_.size(), p_suffix.data_.size(), p_suffix.data_) == 0;
}

String String::replace(const String &p_what, const String &p_with) const {
	// An empty p_what would match at every position without moving pos, and the loop would never
	// end.
	if (p_what.data_.empty()) {
		return *this;
	}
	std::u32string out;
	size_t pos = 0;
	while (true) {
		const size_t at = data_.find(p_what.data_, pos);
		if (at == std::u32string::npos) {
			out += data_.substr(pos);
			break;
		}
		out += data_.substr(pos, at - pos);
		out += p_with.data_;
		// The search goes on after the match in the original, so inserted text isn't searched
		// again: replacing "aa" with "b" in "aaa" gives "ba".
		pos = at + p_what.data_.size();
	}
	return String(std::move(out));
}

String String::strip_edges(bool p_left, bool p_right) const {
	size_t begin = 0;
	size_t end = data_.size();
	if (p_left) {
		// Everything up to the space, control characters included, counts as blank. In a text of
		// blanks begin reaches end, and the result is empty.
		while (begin < end && data_[begin] <= 32) {
			++begin;
		}
	}
	if (p_right) {
		while (end > begin && data_[end - 1] <= 32) {
			--end;
		}
	}
	return String(data_.substr(begin, end - begin));
}

String String::to_upper() const {
	std::u32string out = data_;
	for (char32_t &c : out) {
		// Maps one code point to one, by the rules of the current C locale, so the length never
		// changes.
		c = static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
	}
	return String(std::move(out));
}

String String::to_lower() const {
	std::u32string out = data_;
	for (char32_t &c : out) {
		c = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
	}
	return String(std::move(out));
}

bool String::is_valid_int() const {
	size_t i = 0;
	if (i < data_.size() && (data_[i] == U'+' || data_[i] == U'-')) {
		++i;
	}
	// Refuses an empty text and a lone sign. The range isn't checked: a number too large for
	// int64_t still passes.
	if (i >= data_.size()) {
		return false;
	}
	for (; i < data_.size(); ++i) {
		if (data_[i] < U'0' || data_[i] > U'9') {
			return false;
		}
	}
	return true;
}

int64_t String::to_int() const {
	// Like the engine: the leading sign and digits, saturating.
	int64_t sign = 1;
	size_t i = 0;
	if (i < data_.size() && (data_[i] == U'+' || data_[i] == U'-')) {
		sign = data_[i] == U'-' ? -1 : 1;
		++i;
	}
	int64_t value = 0;
	for (; i < data_.size() && data_[i] >= U'0' && data_[i] <= U'9'; ++i) {
		const int64_t digit = data_[i] - U'0';
		// Tests before multiplying, so that value never overflows. With 922337203685477580 so far,
		// a 7 still fits, while an 8 saturates; for a negative number that gives INT64_MIN, which
		// is then also the exact answer.
		if (value > (INT64_MAX - digit) / 10) {
			return sign > 0 ? INT64_MAX : INT64_MIN;
		}
		value = value * 10 + digit;
	}
	return sign * value;
}

double String::to_float() const {
	// strtod reads the longest numeric start and gives 0 if there is none. The temporary bytes
	// live until the call is done.
	return std::strtod(utf8().get_data(), nullptr);
}

String String::operator+(const String &p_other) const {
	return String(data_ + p_other.data_);
}

String &String::operator+=(const String &p_other) {
	data_ += p_other.data_;
	return *this;
}

String &String::operator+=(char32_t p_char) {
	data_ += p_char;
	return *this;
}

bool String::operator==(const char *p_latin1) const {
	return *this == String(p_latin1);
}

String operator+(const char *p_left, const String &p_right) {
	return String(p_left) + p_right;
}

} // namespace godot
