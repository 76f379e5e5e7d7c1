/*
 * Converts between the engine's text types and standard strings for code outside those classes,
 * going through TextAccess to reach their contents.
 */
#include <standin/text.hpp>

#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace standin {

struct TextAccess {
	static const std::u32string &code_points(const godot::String &p_text) { return p_text.data_; }
	static godot::String make(std::u32string p_text) { return godot::String(std::move(p_text)); }
	static const std::string &utf8(const godot::StringName &p_name) { return p_name.utf8_view(); }
};

std::string utf8(const godot::String &p_text) {
	const godot::CharString bytes = p_text.utf8();
	// Copies by length, so a zero code point inside the text doesn't cut it short.
	return std::string(bytes.get_data(), static_cast<size_t>(bytes.length()));
}

const std::string &utf8(const godot::StringName &p_name) {
	// Returns the interned text itself, without a copy.
	return TextAccess::utf8(p_name);
}

std::u32string code_points(const godot::String &p_text) {
	return TextAccess::code_points(p_text);
}

godot::String from_code_points(std::u32string p_text) {
	return TextAccess::make(std::move(p_text));
}

} // namespace standin
