/*
 * Describes a callable signature as plain data: a name, a return value and a list of arguments,
 * each of the latter a PropertyInfo.
 */
#pragma once

#include <godot_cpp/core/property_info.hpp>

#include <vector>

namespace godot {

struct MethodInfo {
	StringName name;
	PropertyInfo return_val;
	uint32_t flags = 1;
	std::vector<PropertyInfo> arguments;

	MethodInfo() = default;
	explicit MethodInfo(const StringName &p_name) :
			name(p_name) {}
	template <typename... Args>
	MethodInfo(const StringName &p_name, const Args &...p_args) :
			name(p_name), arguments{ p_args... } {}
};

} // namespace godot
