#pragma once

#include <godot_cpp/variant/string_name.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace godot {

class Object;
class Variant;
class Array;

// A reference to a method of an object, by the object's instance id and the
// method's bound name.
class Callable {
	uint64_t object_id_ = 0;
	StringName method_;

public:
	Callable() = default;
	Callable(Object *p_object, const StringName &p_method);

	// The target, or null when it is gone or was never set.
	Object *get_object() const;
	int64_t get_object_id() const { return static_cast<int64_t>(object_id_); }
	StringName get_method() const { return method_; }
	bool is_null() const { return object_id_ == 0 || method_.is_empty(); }
	bool is_standard() const { return true; }
	// The target exists and has the method.
	bool is_valid() const;

	Variant callv(const Array &p_arguments) const;
	template <typename... Args>
	Variant call(const Args &...p_args) const;

	bool operator==(const Callable &p_other) const {
		return object_id_ == p_other.object_id_ && method_ == p_other.method_;
	}
	bool operator!=(const Callable &p_other) const { return !(*this == p_other); }
};

} // namespace godot
