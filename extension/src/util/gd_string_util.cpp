/*
 * Converts text between Godot strings and UTF-8 std::string, and parses integers from Godot text
 * by way of that conversion. A failed parse is logged and returned as 0, which callers cannot tell
 * from a parsed 0.
 */
#include "util/gd_string_util.hpp"

#include <boost/lexical_cast.hpp>
#include <spdlog/spdlog.h>

std::string GDStringUtil::to_string(const godot::String &p_text) {
	const godot::CharString utf8 = p_text.utf8();
	return std::string(utf8.get_data(), static_cast<size_t>(utf8.length()));
}

std::string GDStringUtil::to_string(const godot::StringName &p_name) {
	return to_string(godot::String(p_name));
}

godot::String GDStringUtil::to_string(const std::string &p_utf8) {
	// Reading stops at the first NUL byte.
	return godot::String::utf8(p_utf8.c_str());
}

godot::String GDStringUtil::to_string(const std::string_view &p_utf8) {
	// A view need not end in NUL, so the copy supplies the terminator.
	return to_string(std::string(p_utf8));
}

int32_t GDStringUtil::to_int32(const godot::String &p_text) {
	const std::string text = to_string(p_text);
	try {
		// The whole text must be a number in range: "42a", "" and "2147483648" all throw.
		return boost::lexical_cast<int32_t>(text);
	} catch (const boost::bad_lexical_cast &e) {
		SPDLOG_ERROR("Failed to convert godot::String '{}' to std::int32_t: {}", text, e.what());
		return 0;
	}
}

int64_t GDStringUtil::to_int64(const godot::String &p_text) {
	const std::string text = to_string(p_text);
	try {
		return boost::lexical_cast<int64_t>(text);
	} catch (const boost::bad_lexical_cast &e) {
		SPDLOG_ERROR("Failed to convert godot::String '{}' to std::int64_t: {}", text, e.what());
		return 0;
	}
}
