// The engine's configuration-file grammar, as ConfigFile reads it.
#include "core/io/config_text.hpp"

#include "core/string/char_utils.hpp"

#include <standin/text.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace standin::internal {

namespace {

using godot::Error;
using godot::String;
using godot::Variant;
using godot::ERR_PARSE_ERROR;
using godot::OK;

bool is_digit(unsigned char p_c) {
	return p_c >= '0' && p_c <= '9';
}

bool is_identifier_start(unsigned char p_c) {
	return (p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z') || p_c == '_';
}

// The engine's configuration-file grammar, read from UTF-8 bytes in one pass
// without recursion: "[section]" headers, "key=value" assignments (a key may
// be a quoted text), ";" comments to the end of the line, and the values
// null, true, false, integers, floats (with inf, inf_neg and nan) and quoted
// texts with the escapes \b \t \n \f \r \uXXXX \UXXXXXX and \<any>. Bytes
// that are not valid UTF-8 become U+FFFD, as in the engine.
class ConfigTextParser {
	std::string_view text_;
	size_t pos_ = 0;
	int line_ = 1;
	std::string message_;

	bool at_end() const { return pos_ >= text_.size(); }
	unsigned char next() { return static_cast<unsigned char>(text_[pos_++]); }
	unsigned char peek() const { return at_end() ? 0 : static_cast<unsigned char>(text_[pos_]); }

	Error fail(std::string p_message) {
		message_ = std::move(p_message);
		return ERR_PARSE_ERROR;
	}

	void skip_comment() {
		while (!at_end()) {
			if (next() == '\n') {
				++line_;
				return;
			}
		}
	}

	static String decode(const std::string &p_bytes) {
		return String::utf8(p_bytes.data(), static_cast<int64_t>(p_bytes.size()));
	}

	// After "[": the name up to the first "]" not preceded by a backslash.
	Error parse_section(String &r_name) {
		std::string raw;
		bool escaping = false;
		while (true) {
			if (at_end()) {
				return fail("Unexpected end of file in a section header");
			}
			const unsigned char c = next();
			if (c == ']') {
				if (!escaping) {
					break;
				}
				escaping = false;
			} else {
				escaping = c == '\\';
			}
			if (c == '\n') {
				++line_;
			}
			raw += static_cast<char>(c);
		}
		r_name = decode(raw).strip_edges().replace("\\]", "]");
		return OK;
	}

	// After the opening quote.
	Error parse_string(String &r_text) {
		std::u32string out;
		std::string raw; // bytes not yet decoded
		char32_t lead_surrogate = 0;
		const auto flush = [&]() {
			if (!raw.empty()) {
				out += standin::code_points(decode(raw));
				raw.clear();
			}
		};
		while (true) {
			if (at_end()) {
				return fail("Unterminated string");
			}
			const unsigned char c = next();
			if (c == 0) {
				return fail("Unterminated string");
			}
			if (c != '\\') {
				if (lead_surrogate != 0) {
					return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
				}
				if (c == '"') {
					break;
				}
				if (c == '\n') {
					++line_;
				}
				raw += static_cast<char>(c);
				continue;
			}
			if (at_end() || peek() == 0) {
				return fail("Unterminated string");
			}
			const unsigned char escaped = next();
			char32_t code = 0;
			switch (escaped) {
				case 'b':
					code = 8;
					break;
				case 't':
					code = 9;
					break;
				case 'n':
					code = 10;
					break;
				case 'f':
					code = 12;
					break;
				case 'r':
					code = 13;
					break;
				case 'u':
				case 'U': {
					const int digits = escaped == 'U' ? 6 : 4;
					for (int i = 0; i < digits; ++i) {
						if (at_end() || peek() == 0) {
							return fail("Unterminated string");
						}
						const int digit = hex_value(next());
						if (digit < 0) {
							return fail("Malformed hex constant in string");
						}
						code = (code << 4) | static_cast<char32_t>(digit);
					}
				} break;
				default:
					// The character itself (\" and \\ among them).
					if (lead_surrogate != 0) {
						return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
					}
					raw += static_cast<char>(escaped);
					continue;
			}
			if ((code & 0xFFFFFC00) == 0xD800) {
				if (lead_surrogate != 0) {
					return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
				}
				lead_surrogate = code;
				continue;
			}
			if ((code & 0xFFFFFC00) == 0xDC00) {
				if (lead_surrogate == 0) {
					return fail("Invalid UTF-16 sequence in string, unpaired trail surrogate");
				}
				code = 0x10000 + ((lead_surrogate - 0xD800) << 10) + (code - 0xDC00);
				lead_surrogate = 0;
			} else if (lead_surrogate != 0) {
				return fail("Invalid UTF-16 sequence in string, unpaired lead surrogate");
			}
			if (code > 0x10FFFF) {
				return fail("Invalid code point in string");
			}
			flush();
			out += code;
		}
		flush();
		r_text = standin::from_code_points(std::move(out));
		return OK;
	}

	// The first character is taken already: a digit, or "-" before a digit.
	Variant parse_number(size_t p_start) {
		enum { INTEGER, DECIMALS, EXPONENT } part = INTEGER;
		bool is_float = false;
		bool exponent_sign = false;
		bool exponent_digits = false;
		while (!at_end()) {
			const unsigned char c = peek();
			if (part == INTEGER && c == '.') {
				part = DECIMALS;
				is_float = true;
			} else if ((part == INTEGER || part == DECIMALS) && (c == 'e' || c == 'E')) {
				part = EXPONENT;
				is_float = true;
			} else if (part == EXPONENT && (c == '+' || c == '-') && !exponent_sign && !exponent_digits) {
				exponent_sign = true;
			} else if (is_digit(c)) {
				exponent_digits = part == EXPONENT;
			} else {
				break;
			}
			++pos_;
		}
		const std::string_view token = text_.substr(p_start, pos_ - p_start);
		if (!is_float) {
			// Saturates as the engine's text-to-integer conversion does.
			const bool negative = token.front() == '-';
			uint64_t magnitude = 0;
			const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
											: uint64_t(std::numeric_limits<int64_t>::max());
			for (char c : token.substr(negative ? 1 : 0)) {
				const uint64_t digit = static_cast<uint64_t>(c - '0');
				magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
			}
			return negative ? (magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude))
							: int64_t(magnitude);
		}
		double value = 0.0;
		const std::from_chars_result result = std::from_chars(token.data(), token.data() + token.size(), value);
		if (result.ec == std::errc::result_out_of_range) {
			// Past the range of a double: strtod gives infinity or zero.
			value = std::strtod(std::string(token).c_str(), nullptr);
		}
		return value;
	}

	Error parse_identifier(size_t p_start, Variant &r_value) {
		while (!at_end() && (is_identifier_start(peek()) || is_digit(peek()))) {
			++pos_;
		}
		const std::string_view id = text_.substr(p_start, pos_ - p_start);
		if (id == "true") {
			r_value = true;
		} else if (id == "false") {
			r_value = false;
		} else if (id == "null" || id == "nil") {
			r_value = Variant();
		} else if (id == "inf") {
			r_value = std::numeric_limits<double>::infinity();
		} else if (id == "-inf" || id == "inf_neg") {
			r_value = -std::numeric_limits<double>::infinity();
		} else if (id == "nan") {
			r_value = std::numeric_limits<double>::quiet_NaN();
		} else {
			// Constructors such as Vector2(...) are not read by the stand-in.
			return fail("Unexpected identifier '" + std::string(id) + "'");
		}
		return OK;
	}

	// After "=".
	Error parse_value(Variant &r_value) {
		while (true) {
			if (at_end()) {
				return fail("Expected value, got EOF");
			}
			const size_t start = pos_;
			const unsigned char c = next();
			if (c == '\n') {
				++line_;
			} else if (c == 0) {
				return fail("Expected value, got EOF");
			} else if (c == ';') {
				skip_comment();
			} else if (c <= 32) {
				// white space
			} else if (c == '"') {
				String text;
				const Error error = parse_string(text);
				r_value = text;
				return error;
			} else if (is_digit(c) || (c == '-' && is_digit(peek()))) {
				r_value = parse_number(start);
				return OK;
			} else if (is_identifier_start(c) || (c == '-' && is_identifier_start(peek()))) {
				return parse_identifier(start, r_value);
			} else if (c == '{' || c == '[' || c == '(' || c == '&' || c == '^' || c == '#') {
				return fail("Unsupported value (arrays, dictionaries, names, paths and colours are not read here)");
			} else {
				return fail("Unexpected character");
			}
		}
	}

public:
	explicit ConfigTextParser(std::string_view p_text) :
			text_(p_text) {}

	int line() const { return line_; }
	const std::string &message() const { return message_; }

	Error parse(std::vector<ConfigEntry> &r_values) {
		String section;
		std::string key; // UTF-8 bytes of the key read so far
		while (true) {
			if (at_end()) {
				// The engine drops a key cut off before its "="; here a file
				// that ends inside an entry is as broken as one that ends
				// inside a value.
				return key.empty() ? OK : fail("Unexpected end of file after a key");
			}
			const unsigned char c = next();
			if (c == ';') {
				skip_comment();
			} else if (c == '[' && key.empty()) {
				String name;
				if (const Error error = parse_section(name); error != OK) {
					return error;
				}
				if (!name.is_empty()) {
					section = name;
				}
			} else if (c == '\n') {
				++line_;
			} else if (c <= 32) {
				// white space, ignored inside keys too
			} else if (c == '"') {
				String quoted;
				if (const Error error = parse_string(quoted); error != OK) {
					return error;
				}
				key = standin::utf8(quoted);
			} else if (c != '=') {
				key += static_cast<char>(c);
			} else {
				Variant value;
				if (const Error error = parse_value(value); error != OK) {
					return error;
				}
				if (!key.empty()) {
					r_values.push_back(ConfigEntry{ section, decode(key), std::move(value) });
				}
				key.clear();
			}
		}
	}
};

} // namespace

Error parse_config_text(std::string_view p_text, std::vector<ConfigEntry> &r_entries, int &r_line, std::string &r_message) {
	ConfigTextParser parser(p_text);
	const Error error = parser.parse(r_entries);
	r_line = parser.line();
	r_message = parser.message();
	return error;
}

} // namespace standin::internal
