#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/core/property_info.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <cstdint>
#include <vector>

namespace godot {

// A method's or a signal's name, return value and arguments.
struct MethodInfo {
	StringName name;
	PropertyInfo return_val;
	uint32_t flags = 1; // a normal method
	std::vector<PropertyInfo> arguments;

	MethodInfo() = default;
	MethodInfo(StringName p_name) :
			name(std::move(p_name)) {}
	template <typename... Args>
	MethodInfo(StringName p_name, const Args &...p_args) :
			name(std::move(p_name)), arguments{ p_args... } {}
};

// Finds live objects by instance id.
class ObjectDB {
public:
	// The object with that id, or null once it is freed.
	static Object *get_instance(uint64_t p_object_id);
};

} // namespace godot
