#pragma once

#include <godot_cpp/variant/string.hpp>

#include <cstddef>
#include <functional>
#include <string_view>

namespace standin::internal {

// Hashes a text by its code points, for the stand-in's own tables.
struct TextHash {
	size_t operator()(const godot::String &p_text) const noexcept {
		return std::hash<std::u32string_view>()(std::u32string_view(p_text.ptr(), static_cast<size_t>(p_text.length())));
	}
};

} // namespace standin::internal
