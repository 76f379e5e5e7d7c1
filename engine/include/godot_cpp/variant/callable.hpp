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
// method's bound name; or such a reference with arguments bound or unbound.
class Callable {
	struct Binding;

	uint64_t object_id_ = 0;
	StringName method_;
	// Set for a bound or unbound callable: what it wraps and how.
	std::shared_ptr<const Binding> binding_;

public:
	Callable() = default;
	Callable(Object *p_object, const StringName &p_method);

	// The target, or null when it is gone or was never set. A bound callable
	// answers for the method it wraps.
	Object *get_object() const;
	int64_t get_object_id() const { return static_cast<int64_t>(object_id_); }
	StringName get_method() const { return method_; }
	bool is_null() const { return object_id_ == 0 || method_.is_empty(); }
	bool is_standard() const { return binding_ == nullptr; }
	bool is_custom() const { return binding_ != nullptr; }
	// The target exists and has the method.
	bool is_valid() const;

	Variant callv(const Array &p_arguments) const;
	template <typename... Args>
	Variant call(const Args &...p_args) const;

	// A callable that appends these arguments after the call's own.
	template <typename... Args>
	Callable bind(const Args &...p_args) const;
	Callable bindv(const Array &p_arguments);
	// A callable that drops the last p_argcount arguments of the call.
	Callable unbind(int64_t p_argcount) const;

	// Bound callables are equal when they wrap equal callables the same way:
	// the values of bound arguments are not compared, only their number.
	bool operator==(const Callable &p_other) const;
	bool operator!=(const Callable &p_other) const { return !(*this == p_other); }

	// Stand-in details: the arguments the method gets for a call's
	// arguments, with the bound ones appended and the unbound ones dropped
	// (false when the call has fewer than are unbound; the pointers live as
	// long as this callable); and the plain method reference under any
	// binding, which is what a signal connection is known by.
	bool _standin_arguments(const Variant **p_args, int p_argcount, std::vector<const Variant *> &r_args) const;
	Callable _standin_base() const;
};

} // namespace godot
