/*
 * Turns text into Variants in two layers. scan() cuts the next token out of text_ at pos_ and
 * counts lines, and parse_value_at() consumes tokens, calling itself for the elements of arrays
 * and dictionaries. At most one token is held back in peeked_, so the parsing code reads through
 * peek() and next() and doesn't call scan() itself. Lexical errors travel as ERROR tokens; the
 * parser turns failures into a false return, a reason and a line through fail(). Each
 * parse_value() call takes one value and leaves the rest of the text for the next call.
 */
#include "core/variant/variant_parser.hpp"
#include "core/string/char_utils.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace godot::internal {

namespace {

using standin::internal::hex_value;
using standin::internal::append_utf8;

bool is_identifier_start(char p_c) {
	return (p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z') || p_c == '_';
}

bool is_identifier_char(char p_c) {
	// Property names may hold '/' (theme_override_colors/font_color).
	return is_identifier_start(p_c) || (p_c >= '0' && p_c <= '9') || p_c == '/';
}

bool is_digit(char p_c) {
	return p_c >= '0' && p_c <= '9';
}

} // namespace

String string_from_utf8(const std::string &p_bytes) {
	return String::utf8(p_bytes.data(), static_cast<int64_t>(p_bytes.size()));
}

// Words for error messages, as in "Expected a value, found ')'".
const char *VariantParser::token_name(TokenKind p_kind) {
	switch (p_kind) {
		case TokenKind::END:
			return "end of file";
		case TokenKind::BRACKET_OPEN:
			return "'['";
		case TokenKind::BRACKET_CLOSE:
			return "']'";
		case TokenKind::PAREN_OPEN:
			return "'('";
		case TokenKind::PAREN_CLOSE:
			return "')'";
		case TokenKind::CURLY_OPEN:
			return "'{'";
		case TokenKind::CURLY_CLOSE:
			return "'}'";
		case TokenKind::COMMA:
			return "','";
		case TokenKind::EQUAL:
			return "'='";
		case TokenKind::COLON:
			return "':'";
		case TokenKind::STRING:
			return "string";
		case TokenKind::STRING_NAME:
			return "string name";
		case TokenKind::NUMBER:
			return "number";
		case TokenKind::IDENTIFIER:
			return "identifier";
		case TokenKind::ERROR:
			return "error";
	}
	return "token";
}

// The reference points at the held token, whose text the following next() moves away, so copy what
// is needed before then.
const VariantParser::Token &VariantParser::peek() {
	if (!has_peeked_) {
		peeked_ = scan();
		has_peeked_ = true;
	}
	return peeked_;
}

VariantParser::Token VariantParser::next() {
	if (has_peeked_) {
		// The flag must drop along with the move, or the next peek() would return a token whose
		// text is gone.
		has_peeked_ = false;
		return std::move(peeked_);
	}
	return scan();
}

// Peeking first skips blanks and comments, so this is the line where the next token starts, not
// where the last one ended.
int VariantParser::line() {
	return peek().line;
}

VariantParser::Token VariantParser::scan() {
	// Skip blanks and ';' comments.
	while (pos_ < text_.size()) {
		const char c = text_[pos_];
		if (c == '\n') {
			++line_;
			++pos_;
		} else if (c == ' ' || c == '\t' || c == '\r') {
			++pos_;
		} else if (c == ';') {
			// Stops in front of the line break, so the outer loop counts it.
			while (pos_ < text_.size() && text_[pos_] != '\n') {
				++pos_;
			}
		} else {
			break;
		}
	}
	Token token;
	// Taken before the token is read, so a string that spans lines is reported at its opening
	// quote.
	token.line = line_;
	if (pos_ >= text_.size()) {
		token.kind = TokenKind::END;
		return token;
	}
	const char c = text_[pos_];
	const auto single = [&](TokenKind p_kind) {
		++pos_;
		token.kind = p_kind;
		return token;
	};
	switch (c) {
		case '[':
			return single(TokenKind::BRACKET_OPEN);
		case ']':
			return single(TokenKind::BRACKET_CLOSE);
		case '(':
			return single(TokenKind::PAREN_OPEN);
		case ')':
			return single(TokenKind::PAREN_CLOSE);
		case '{':
			return single(TokenKind::CURLY_OPEN);
		case '}':
			return single(TokenKind::CURLY_CLOSE);
		case ',':
			return single(TokenKind::COMMA);
		case '=':
			return single(TokenKind::EQUAL);
		case ':':
			return single(TokenKind::COLON);
		case '"':
			++pos_;
			return scan_string(token.line);
		case '&':
			++pos_;
			// The quote must follow '&' directly, with no blank between.
			if (pos_ >= text_.size() || text_[pos_] != '"') {
				token.kind = TokenKind::ERROR;
				token.text = "Expected '\"' after '&'";
				return token;
			}
			++pos_;
			token = scan_string(token.line);
			// An ERROR from scan_string() keeps its kind, so its reason reaches the caller.
			if (token.kind == TokenKind::STRING) {
				token.kind = TokenKind::STRING_NAME;
			}
			return token;
		default:
			break;
	}
	if (is_digit(c) || c == '-' || c == '+' || c == '.') {
		const size_t start = pos_;
		if (c == '-' || c == '+') {
			++pos_;
		}
		// Digits may stand on either side of the point: "5." and "-.5" are numbers, while "-" or
		// "." alone is malformed.
		bool digits = false;
		while (pos_ < text_.size() && is_digit(text_[pos_])) {
			++pos_;
			digits = true;
		}
		if (pos_ < text_.size() && text_[pos_] == '.') {
			++pos_;
			while (pos_ < text_.size() && is_digit(text_[pos_])) {
				++pos_;
				digits = true;
			}
		}
		if (digits && pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
			// Looks ahead without moving pos_, because an 'e' belongs to the number only if a
			// digit follows it. "2e5" is one token, but "2e" gives the number 2 and then the
			// identifier e.
			size_t exponent = pos_ + 1;
			if (exponent < text_.size() && (text_[exponent] == '-' || text_[exponent] == '+')) {
				++exponent;
			}
			if (exponent < text_.size() && is_digit(text_[exponent])) {
				pos_ = exponent;
				while (pos_ < text_.size() && is_digit(text_[pos_])) {
					++pos_;
				}
			}
		}
		token.text = std::string(text_.substr(start, pos_ - start));
		if (!digits) {
			token.kind = TokenKind::ERROR;
			token.text = "Malformed number '" + token.text + "'";
			return token;
		}
		token.kind = TokenKind::NUMBER;
		return token;
	}
	if (is_identifier_start(c)) {
		const size_t start = pos_;
		while (pos_ < text_.size() && is_identifier_char(text_[pos_])) {
			++pos_;
		}
		token.kind = TokenKind::IDENTIFIER;
		token.text = std::string(text_.substr(start, pos_ - start));
		return token;
	}
	token.kind = TokenKind::ERROR;
	token.text = "Unexpected character '" + std::string(1, c) + "'";
	// Steps over the character, so a caller that goes on after the error doesn't meet it again.
	++pos_;
	return token;
}

// Expects pos_ just behind the opening quote and leaves it behind the closing one. Bytes other
// than escapes are copied unchanged, so UTF-8 text passes straight through.
VariantParser::Token VariantParser::scan_string(int p_line) {
	Token token;
	token.line = p_line;
	std::string bytes;
	const auto error = [&](const std::string &p_reason) {
		token.kind = TokenKind::ERROR;
		token.text = p_reason;
		return token;
	};
	while (true) {
		if (pos_ >= text_.size()) {
			return error("Unterminated string");
		}
		const char c = text_[pos_++];
		if (c == '"') {
			break;
		}
		if (c == '\n') {
			++line_; // strings may span lines
		}
		if (c != '\\') {
			bytes += c;
			continue;
		}
		if (pos_ >= text_.size()) {
			return error("Unterminated string");
		}
		const char e = text_[pos_++];
		switch (e) {
			case 'b':
				bytes += '\b';
				break;
			case 't':
				bytes += '\t';
				break;
			case 'n':
				bytes += '\n';
				break;
			case 'f':
				bytes += '\f';
				break;
			case 'r':
				bytes += '\r';
				break;
			case '"':
			case '\\':
			case '\'':
				bytes += e;
				break;
			case 'u':
			case 'U': {
				const size_t digits = e == 'u' ? 4 : 6;
				char32_t code = 0;
				for (size_t i = 0; i < digits; ++i) {
					// The end of the text counts as a bad digit, so a cut-off escape is reported
					// like a malformed one.
					const int v = pos_ < text_.size() ? hex_value(text_[pos_]) : -1;
					if (v < 0) {
						return error("Malformed hex constant in string");
					}
					code = (code << 4) | static_cast<char32_t>(v);
					++pos_;
				}
				if (code >= 0xD800 && code <= 0xDBFF) {
					// A UTF-16 pair: the low half must follow as \uXXXX.
					char32_t low = 0;
					// Checks for all six characters of the second escape at once, so the loop
					// below can index text_ without testing for the end.
					if (pos_ + 6 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
						return error("Invalid UTF-16 sequence in string, unpaired lead surrogate");
					}
					pos_ += 2;
					for (size_t i = 0; i < 4; ++i) {
						const int v = hex_value(text_[pos_]);
						if (v < 0) {
							return error("Malformed hex constant in string");
						}
						low = (low << 4) | static_cast<char32_t>(v);
						++pos_;
					}
					if (low < 0xDC00 || low > 0xDFFF) {
						return error("Invalid UTF-16 sequence in string, unpaired lead surrogate");
					}
					code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
				} else if (code >= 0xDC00 && code <= 0xDFFF) {
					return error("Invalid UTF-16 sequence in string, unpaired trail surrogate");
				} else if (code > 0x10FFFF || code == 0) {
					// Six digits can reach 0xFFFFFF, beyond the last Unicode code point 0x10FFFF.
					// Zero is refused as well.
					return error("Invalid code point in string");
				}
				append_utf8(bytes, code);
			} break;
			default:
				return error("Invalid escape sequence '\\" + std::string(1, e) + "' in string");
		}
	}
	token.kind = TokenKind::STRING;
	token.text = std::move(bytes);
	return token;
}

// Returns false so that callers can report and leave in one statement.
bool VariantParser::fail(const String &p_reason, int p_line, String &r_error) {
	r_error = p_reason;
	error_line_ = p_line;
	return false;
}

bool VariantParser::parse_value(Variant &r_value, const ResourceResolver &p_resolver, String &r_error) {
	return parse_value_at(r_value, p_resolver, r_error, 0);
}

// Reads '(', exactly p_count numbers with commas between them, and ')'. r_numbers must have room
// for p_count values, and some may already be written when it fails.
bool VariantParser::parse_numbers(const std::string &p_type, size_t p_count, real_t *r_numbers, String &r_error) {
	Token open = next();
	if (open.kind != TokenKind::PAREN_OPEN) {
		return fail(String::utf8(("Expected '(' after " + p_type).c_str()), open.line, r_error);
	}
	for (size_t i = 0; i < p_count; ++i) {
		if (i > 0) {
			Token comma = next();
			if (comma.kind != TokenKind::COMMA) {
				return fail(String::utf8(("Expected " + std::to_string(p_count) + " numbers in " + p_type).c_str()),
						comma.line, r_error);
			}
		}
		Token number = next();
		if (number.kind != TokenKind::NUMBER) {
			return fail(String::utf8(("Expected a number in " + p_type).c_str()), number.line, r_error);
		}
		r_numbers[i] = static_cast<real_t>(std::strtod(number.text.c_str(), nullptr));
	}
	Token close = next();
	if (close.kind != TokenKind::PAREN_CLOSE) {
		return fail(String::utf8(("Expected ')' after " + std::to_string(p_count) + " numbers in " + p_type).c_str()),
				close.line, r_error);
	}
	return true;
}

// Only a plain string is accepted, so NodePath(&"a") is an error.
bool VariantParser::parse_string_argument(const std::string &p_type, String &r_text, String &r_error) {
	Token open = next();
	if (open.kind != TokenKind::PAREN_OPEN) {
		return fail(String::utf8(("Expected '(' after " + p_type).c_str()), open.line, r_error);
	}
	Token text = next();
	if (text.kind != TokenKind::STRING) {
		return fail(String::utf8(("Expected a string in " + p_type).c_str()), text.line, r_error);
	}
	Token close = next();
	if (close.kind != TokenKind::PAREN_CLOSE) {
		return fail(String::utf8(("Expected ')' after the string in " + p_type).c_str()), close.line, r_error);
	}
	r_text = string_from_utf8(text.text);
	return true;
}

// p_depth is the number of containers around this value. With a limit of 64, values at depths 0 to
// 63 are read, so 64 nested arrays pass if the innermost is empty, and one more level fails.
bool VariantParser::parse_value_at(Variant &r_value, const ResourceResolver &p_resolver, String &r_error, int p_depth) {
	Token token = next();
	if (p_depth >= MAX_DEPTH) {
		return fail("Values are nested too deeply", token.line, r_error);
	}
	switch (token.kind) {
		case TokenKind::STRING:
			r_value = string_from_utf8(token.text);
			return true;
		case TokenKind::STRING_NAME:
			r_value = StringName(string_from_utf8(token.text));
			return true;
		case TokenKind::NUMBER: {
			// The spelling decides the type: "1" is an int, "1.0" and "1e3" are floats.
			const bool is_float = token.text.find_first_of(".eE") != std::string::npos;
			// strtod and strtoll set errno on failure but don't clear it on success, so an old
			// ERANGE would look like a new one.
			errno = 0;
			if (is_float) {
				const double v = std::strtod(token.text.c_str(), nullptr);
				// ERANGE may also signal a number too close to zero, so only overflow is refused:
				// 1e400 fails, while 1e-400 is accepted.
				if (errno == ERANGE && std::isinf(v)) {
					return fail(String::utf8(("Number out of range: " + token.text).c_str()), token.line, r_error);
				}
				r_value = v;
			} else {
				const long long v = std::strtoll(token.text.c_str(), nullptr, 10);
				// strtoll clamps what doesn't fit, so 9223372036854775808 would otherwise quietly
				// become the largest int.
				if (errno == ERANGE) {
					return fail(String::utf8(("Integer out of range: " + token.text).c_str()), token.line, r_error);
				}
				r_value = static_cast<int64_t>(v);
			}
			return true;
		}
		case TokenKind::BRACKET_OPEN: {
			Array array;
			// Only an empty array may close here. After a comma a value has to follow, so [1,] is
			// an error.
			if (peek().kind == TokenKind::BRACKET_CLOSE) {
				next();
				r_value = array;
				return true;
			}
			while (true) {
				Variant element;
				if (!parse_value_at(element, p_resolver, r_error, p_depth + 1)) {
					return false;
				}
				array.push_back(element);
				Token separator = next();
				if (separator.kind == TokenKind::BRACKET_CLOSE) {
					break;
				}
				if (separator.kind != TokenKind::COMMA) {
					return fail("Expected ',' or ']' in array", separator.line, r_error);
				}
			}
			r_value = array;
			return true;
		}
		case TokenKind::IDENTIFIER:
			break;
		case TokenKind::ERROR:
			return fail(String::utf8(token.text.c_str()), token.line, r_error);
		case TokenKind::CURLY_OPEN: {
			// { key: value, ... }, a comma before the closing brace allowed.
			Dictionary dictionary;
			while (true) {
				// Tested before each key, which covers both the empty dictionary and a closing
				// brace after a comma.
				if (peek().kind == TokenKind::CURLY_CLOSE) {
					next();
					break;
				}
				Variant key;
				if (!parse_value_at(key, p_resolver, r_error, p_depth + 1)) {
					return false;
				}
				Token colon = next();
				if (colon.kind != TokenKind::COLON) {
					return fail("Expected ':' after a key in dictionary", colon.line, r_error);
				}
				Variant element;
				if (!parse_value_at(element, p_resolver, r_error, p_depth + 1)) {
					return false;
				}
				// A repeated key keeps its first position and takes the last value. Keys may be
				// any value, not just strings.
				dictionary[key] = element;
				Token separator = next();
				if (separator.kind == TokenKind::CURLY_CLOSE) {
					break;
				}
				if (separator.kind != TokenKind::COMMA) {
					return fail("Expected '}' or ',' in dictionary", separator.line, r_error);
				}
			}
			r_value = dictionary;
			return true;
		}
		default:
			return fail(String("Expected a value, found ") + token_name(token.kind), token.line, r_error);
	}
	// Refers to the local token, so reading the arguments below doesn't disturb it.
	const std::string &id = token.text;
	if (id == "true" || id == "false") {
		r_value = id == "true";
		return true;
	}
	if (id == "null" || id == "nil") {
		r_value = Variant();
		return true;
	}
	// Sized for the longest case, the twelve numbers of Transform3D.
	real_t n[12];
	if (id == "Vector2") {
		if (!parse_numbers(id, 2, n, r_error)) {
			return false;
		}
		r_value = Vector2(n[0], n[1]);
		return true;
	}
	if (id == "Vector3") {
		if (!parse_numbers(id, 3, n, r_error)) {
			return false;
		}
		r_value = Vector3(n[0], n[1], n[2]);
		return true;
	}
	if (id == "Color") {
		if (!parse_numbers(id, 4, n, r_error)) {
			return false;
		}
		r_value = Color(n[0], n[1], n[2], n[3]);
		return true;
	}
	if (id == "Transform3D") {
		// The basis row by row, then the origin.
		if (!parse_numbers(id, 12, n, r_error)) {
			return false;
		}
		const Basis basis(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]);
		r_value = Transform3D(basis, Vector3(n[9], n[10], n[11]));
		return true;
	}
	if (id == "NodePath") {
		String path;
		if (!parse_string_argument(id, path, r_error)) {
			return false;
		}
		r_value = NodePath(path);
		return true;
	}
	if (id == "ExtResource" || id == "SubResource") {
		String resource_id;
		if (!parse_string_argument(id, resource_id, r_error)) {
			return false;
		}
		String reason;
		// An empty resolver means references aren't accepted at all. Otherwise the resolver writes
		// r_value itself, and its reason is used if it gives one. The error line is that of the
		// identifier.
		if (!p_resolver || !p_resolver(id == "ExtResource", resource_id, r_value, reason)) {
			return fail(reason.is_empty() ? String::utf8((id + " is not allowed here").c_str()) : reason, token.line, r_error);
		}
		return true;
	}
	return fail(String::utf8(("Unsupported value type '" + id + "'").c_str()), token.line, r_error);
}

} // namespace godot::internal
