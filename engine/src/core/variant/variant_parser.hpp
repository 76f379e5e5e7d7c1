#pragma once

// Reads values in the engine's text notation, as scene files write them:
// bool, int, float, String ("..." with escapes), StringName (&"..."),
// NodePath("..."), Vector2, Vector3, Color, Transform3D, arrays, dictionaries,
// null, and ExtResource("id") / SubResource("id") through a resolver. Anything
// else is an error with its line. Nesting is bounded, so no input can exhaust the
// stack.

#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace godot::internal {

class VariantParser {
public:
	enum class TokenKind {
		END,
		BRACKET_OPEN,
		BRACKET_CLOSE,
		PAREN_OPEN,
		PAREN_CLOSE,
		CURLY_OPEN,
		CURLY_CLOSE,
		COMMA,
		EQUAL,
		COLON,
		STRING,
		STRING_NAME,
		NUMBER,
		IDENTIFIER,
		ERROR,
	};

	struct Token {
		TokenKind kind = TokenKind::END;
		std::string text; // UTF-8 bytes of a string, the literal of a number or identifier, or the error
		int line = 1;
	};

	// Resolves ExtResource (p_external) or SubResource ids; false with a
	// reason when there is no such resource.
	using ResourceResolver = std::function<bool(bool p_external, const String &p_id, Variant &r_value, String &r_error)>;

	static constexpr int MAX_DEPTH = 64;

	explicit VariantParser(std::string_view p_text) :
			text_(p_text) {}

	// The next token, without taking it.
	const Token &peek();
	Token next();
	// The line of the next token.
	int line();

	// Reads one value. False with a reason (and its line in error_line()).
	bool parse_value(Variant &r_value, const ResourceResolver &p_resolver, String &r_error);
	int error_line() const { return error_line_; }

	static const char *token_name(TokenKind p_kind);

private:
	std::string_view text_;
	size_t pos_ = 0;
	int line_ = 1;
	bool has_peeked_ = false;
	Token peeked_;
	int error_line_ = 0;

	Token scan();
	Token scan_string(int p_line);
	bool parse_value_at(Variant &r_value, const ResourceResolver &p_resolver, String &r_error, int p_depth);
	bool parse_numbers(const std::string &p_type, size_t p_count, real_t *r_numbers, String &r_error);
	bool parse_string_argument(const std::string &p_type, String &r_text, String &r_error);
	bool fail(const String &p_reason, int p_line, String &r_error);
};

// The text of a UTF-8 byte string, as the engine decodes file contents.
String string_from_utf8(const std::string &p_bytes);

} // namespace godot::internal
