#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// A transparent hasher, for hash maps with string keys looked up by view.
struct StringHash {
	using is_transparent = void;

	size_t operator()(std::string_view p_text) const { return std::hash<std::string_view>{}(p_text); }
};
