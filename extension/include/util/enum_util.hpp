#pragma once

#include <godot_cpp/classes/global_constants.hpp>

#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Enumerator names for logs and texts. The names are read at compile time from
// the compiler's text for a template instantiated with each value: a value
// that has a declared enumerator shows as its qualified name, any other value
// as a cast.
template <typename E>
struct EnumRange {
	using U = std::underlying_type_t<E>;
	static constexpr long long min = std::max<long long>(std::numeric_limits<U>::min(), -128);
	static constexpr long long max = std::min<long long>(std::numeric_limits<U>::max(), 255);
};

// The engine's error codes have no fixed underlying type: keep to the values
// the enumeration can hold.
template <>
struct EnumRange<godot::Error> {
	static constexpr long long min = 0;
	static constexpr long long max = 63;
};

namespace enum_util_detail {

template <typename E, E V>
constexpr std::string_view value_text() {
	constexpr std::string_view text = __PRETTY_FUNCTION__;
	constexpr std::string_view marker = "V = ";
	constexpr size_t begin = text.find(marker) + marker.size();
	constexpr size_t end = text.find_first_of(";],", begin);
	return text.substr(begin, end - begin);
}

template <typename E, E V>
constexpr std::string_view enumerator_name() {
	constexpr std::string_view text = value_text<E, V>();
	if constexpr (text.empty() || text.front() == '(' || (text.front() >= '0' && text.front() <= '9') ||
			text.front() == '-') {
		return {};
	} else {
		constexpr size_t scope = text.rfind("::");
		return scope == std::string_view::npos ? text : text.substr(scope + 2);
	}
}

template <typename E, long long Min, size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> name_table(std::index_sequence<I...>) {
	return { enumerator_name<E, static_cast<E>(Min + static_cast<long long>(I))>()... };
}

template <typename E>
inline constexpr auto names = name_table<E, EnumRange<E>::min>(
		std::make_index_sequence<static_cast<size_t>(EnumRange<E>::max - EnumRange<E>::min + 1)>());

} // namespace enum_util_detail

struct EnumUtil {
	// The declared name of the value, or the empty text when it has none.
	template <typename E>
	static std::string to_string(E p_value) {
		static_assert(std::is_enum_v<E>, "EnumUtil names enumerators");
		const long long value = static_cast<long long>(p_value);
		if (value < EnumRange<E>::min || value > EnumRange<E>::max) {
			return {};
		}
		return std::string(enum_util_detail::names<E>[static_cast<size_t>(value - EnumRange<E>::min)]);
	}
};
