#pragma once

#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// Conversions between the engine's texts and UTF-8 byte strings.
class GDStringUtil {
public:
	// The whole UTF-8 encoding of the text.
	static std::string to_string(const godot::String &p_text);
	static std::string to_string(const godot::StringName &p_name);
	// Decodes the bytes up to the first NUL byte as UTF-8.
	static godot::String to_string(const std::string &p_utf8);
	static godot::String to_string(const std::string_view &p_utf8);

	// An optional sign and decimal digits that fit the type; anything else is
	// logged and gives 0.
	static int32_t to_int32(const godot::String &p_text);
	static int64_t to_int64(const godot::String &p_text);
};
