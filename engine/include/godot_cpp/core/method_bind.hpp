/*
 * Turns a C++ member function into an object that can be called with variant arguments and that
 * describes its own signature. create_method_bind deduces class, return type, parameters and
 * constness from a member pointer and builds a MethodBindT behind the MethodBind interface. A call
 * then resolves the object, checks the argument count, looks for the first argument that does not
 * fit, converts the arguments through VariantCaster, runs the method and wraps its result with
 * to_variant. The helper templates are picked at compile time from the decayed parameter type, so
 * supporting a new type may mean specialising several of them.
 */
#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace godot {

template <typename T>
class Ref;

namespace internal {

// The engine type that a parameter of C++ type T is passed as.
template <typename T, typename = void>
struct VariantTypeOf {
	// The fallback for a type with no specialisation below, Variant itself among them.
	static constexpr Variant::Type value = Variant::NIL;
};
template <>
struct VariantTypeOf<bool> {
	static constexpr Variant::Type value = Variant::BOOL;
};
// Enums count as integers here, which matches the int64_t route that VariantCaster and to_variant
// take for them.
template <typename T>
struct VariantTypeOf<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
	static constexpr Variant::Type value = Variant::INT;
};
template <typename T>
struct VariantTypeOf<T, std::enable_if_t<std::is_floating_point_v<T>>> {
	static constexpr Variant::Type value = Variant::FLOAT;
};
template <>
struct VariantTypeOf<String> {
	static constexpr Variant::Type value = Variant::STRING;
};
template <>
struct VariantTypeOf<StringName> {
	static constexpr Variant::Type value = Variant::STRING_NAME;
};
template <>
struct VariantTypeOf<NodePath> {
	static constexpr Variant::Type value = Variant::NODE_PATH;
};
template <>
struct VariantTypeOf<Vector2> {
	static constexpr Variant::Type value = Variant::VECTOR2;
};
template <>
struct VariantTypeOf<Vector3> {
	static constexpr Variant::Type value = Variant::VECTOR3;
};
template <>
struct VariantTypeOf<Transform3D> {
	static constexpr Variant::Type value = Variant::TRANSFORM3D;
};
template <>
struct VariantTypeOf<Color> {
	static constexpr Variant::Type value = Variant::COLOR;
};
template <>
struct VariantTypeOf<Callable> {
	static constexpr Variant::Type value = Variant::CALLABLE;
};
template <>
struct VariantTypeOf<Dictionary> {
	static constexpr Variant::Type value = Variant::DICTIONARY;
};
template <>
struct VariantTypeOf<Array> {
	static constexpr Variant::Type value = Variant::ARRAY;
};
template <>
struct VariantTypeOf<PackedByteArray> {
	static constexpr Variant::Type value = Variant::PACKED_BYTE_ARRAY;
};
template <typename T>
struct VariantTypeOf<T *, std::enable_if_t<std::is_base_of_v<Object, T>>> {
	static constexpr Variant::Type value = Variant::OBJECT;
};
template <typename T>
struct VariantTypeOf<Ref<T>> {
	static constexpr Variant::Type value = Variant::OBJECT;
};

// Converts an argument to the parameter type.
template <typename T, typename = void>
struct VariantCaster {
	static T cast(const Variant &p_value) { return static_cast<T>(p_value); }
};
template <>
struct VariantCaster<Variant> {
	static const Variant &cast(const Variant &p_value) { return p_value; }
};
template <typename T>
struct VariantCaster<T, std::enable_if_t<std::is_enum_v<T>>> {
	static T cast(const Variant &p_value) { return static_cast<T>(static_cast<int64_t>(p_value)); }
};
template <typename T>
struct VariantCaster<T *, std::enable_if_t<std::is_base_of_v<Object, T>>> {
	// An object of another class comes out as null, so a bound method can receive null for an
	// argument that call then reports as invalid.
	static T *cast(const Variant &p_value) { return Object::cast_to<T>(static_cast<Object *>(p_value)); }
};
template <typename T>
struct VariantCaster<Ref<T>> {
	static Ref<T> cast(const Variant &p_value) { return Ref<T>(Object::cast_to<T>(static_cast<Object *>(p_value))); }
};

// Whether an object argument is of the parameter's class (or null).
template <typename T, typename = void>
struct ObjectClassChecker {
	static bool check(const Variant &) { return true; }
};
template <typename T>
struct ObjectClassChecker<T *, std::enable_if_t<std::is_base_of_v<Object, T>>> {
	static bool check(const Variant &p_value) {
		Object *object = static_cast<Object *>(p_value);
		// Null is tested first because cast_to also gives null for a wrong class; without this
		// test a null argument would count as unfit.
		return object == nullptr || Object::cast_to<T>(object) != nullptr;
	}
};
template <typename T>
struct ObjectClassChecker<Ref<T>> {
	static bool check(const Variant &p_value) { return ObjectClassChecker<T *>::check(p_value); }
};

struct ArgumentCheck {
	static bool fits(const Variant &p_value, Variant::Type p_type) { return p_value.can_convert_to(p_type); }
};

// The type test comes first, so the class check reads the value as an object only after the
// conversion is known to be possible. The class check is needed because every object parameter has
// the same type, OBJECT.
template <typename T>
bool argument_fits(const Variant &p_value) {
	using D = std::decay_t<T>;
	if constexpr (std::is_same_v<D, Variant>) {
		return true;
	} else {
		return ArgumentCheck::fits(p_value, VariantTypeOf<D>::value) && ObjectClassChecker<D>::check(p_value);
	}
}

template <typename R>
Variant to_variant(R &&p_value) {
	if constexpr (std::is_enum_v<std::decay_t<R>>) {
		return Variant(static_cast<int64_t>(p_value));
	} else {
		return Variant(std::forward<R>(p_value));
	}
}

} // namespace internal

// A bound method: calls a member function with variant arguments.
class MethodBind {
	StringName name_;
	StringName instance_class_;
	std::vector<StringName> argument_names_;

public:
	// Binds are handed out as MethodBind pointers, so deleting one through the base class needs a
	// virtual destructor.
	virtual ~MethodBind();

	const StringName &get_name() const { return name_; }
	const StringName &get_instance_class() const { return instance_class_; }
	const std::vector<StringName> &get_argument_names() const { return argument_names_; }
	virtual int get_argument_count() const = 0;
	virtual Variant::Type get_argument_type(int p_index) const = 0;
	virtual bool has_return() const = 0;
	virtual bool is_const() const = 0;
	virtual Variant call(Object *p_object, const Variant **p_args, int p_argcount, GDExtensionCallError &r_error) const = 0;

	void set_name(const StringName &p_name) { name_ = p_name; }
	void set_instance_class(const StringName &p_class) { instance_class_ = p_class; }
	// The names are stored as given, without a comparison with get_argument_count().
	void set_argument_names(std::vector<StringName> p_names) { argument_names_ = std::move(p_names); }
};

template <typename T, bool Const, typename R, typename... P>
class MethodBindT final : public MethodBind {
	using Method = std::conditional_t<Const, R (T::*)(P...) const, R (T::*)(P...)>;
	Method method_;

	// Expands to one cast per parameter, p_args[I] for parameter I, so p_args must hold a valid
	// pointer for each; call checks the count beforehand. C++ does not fix the order in which the
	// casts run.
	template <size_t... I>
	Variant invoke(T *p_self, const Variant **p_args, std::index_sequence<I...>) const {
		// A void call has no value to hand to to_variant, so it gets its own branch and yields a
		// null variant.
		if constexpr (std::is_void_v<R>) {
			(p_self->*method_)(internal::VariantCaster<std::decay_t<P>>::cast(*p_args[I])...);
			return Variant();
		} else {
			return internal::to_variant((p_self->*method_)(internal::VariantCaster<std::decay_t<P>>::cast(*p_args[I])...));
		}
	}

	template <size_t... I>
	static int first_unfit(const Variant **p_args, std::index_sequence<I...>) {
		// The comma fold runs left to right and stops testing once bad is set. With three
		// arguments of which the second and third do not fit, I = 0 leaves -1, I = 1 stores 1 and
		// I = 2 is skipped, so the result is 1. Without parameters it stays -1.
		int bad = -1;
		((bad < 0 && !internal::argument_fits<P>(*p_args[I]) ? (bad = static_cast<int>(I)) : 0), ...);
		return bad;
	}

public:
	explicit MethodBindT(Method p_method) :
			method_(p_method) {}

	int get_argument_count() const override { return static_cast<int>(sizeof...(P)); }
	Variant::Type get_argument_type(int p_index) const override {
		// The extra NIL keeps the array from having length zero when the method takes no
		// parameters; the range check below means it is not read.
		constexpr Variant::Type types[sizeof...(P) + 1] = { internal::VariantTypeOf<std::decay_t<P>>::value..., Variant::NIL };
		return (p_index >= 0 && p_index < static_cast<int>(sizeof...(P))) ? types[p_index] : Variant::NIL;
	}
	bool has_return() const override { return !std::is_void_v<R>; }
	bool is_const() const override { return Const; }

	Variant call(Object *p_object, const Variant **p_args, int p_argcount, GDExtensionCallError &r_error) const override {
		// The cast gives null for a null object and also for one that is not a T, so both end in
		// the same error.
		T *self = dynamic_cast<T *>(p_object);
		if (self == nullptr) {
			r_error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
			return Variant();
		}
		// The count must match exactly before any argument is read, since first_unfit and invoke
		// index p_args by parameter number.
		if (p_argcount > static_cast<int>(sizeof...(P))) {
			r_error.error = GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.expected = static_cast<int32_t>(sizeof...(P));
			return Variant();
		}
		if (p_argcount < static_cast<int>(sizeof...(P))) {
			r_error.error = GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS;
			r_error.expected = static_cast<int32_t>(sizeof...(P));
			return Variant();
		}
		// As the bindings do, an argument that does not fit is still converted
		// and the method still runs; the call reports the first such argument.
		const int bad = first_unfit(p_args, std::index_sequence_for<P...>{});
		r_error.error = GDEXTENSION_CALL_OK;
		Variant result = invoke(self, p_args, std::index_sequence_for<P...>{});
		// Written after the call, over the OK set above, while the method's result is still
		// returned. For an object of the wrong class, expected is OBJECT, as the class itself is
		// not reported.
		if (bad >= 0) {
			r_error.error = GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
			r_error.argument = bad;
			r_error.expected = get_argument_type(bad);
		}
		return result;
	}
};

// The caller receives a raw pointer to a new bind and has to see to its deletion. T is the class
// that declares the method: a member inherited from a base deduces the base, and the instance
// class is then the base's name.
template <typename T, typename R, typename... P>
MethodBind *create_method_bind(R (T::*p_method)(P...)) {
	auto *bind = new MethodBindT<T, false, R, P...>(p_method);
	bind->set_instance_class(T::get_class_static());
	return bind;
}

template <typename T, typename R, typename... P>
MethodBind *create_method_bind(R (T::*p_method)(P...) const) {
	auto *bind = new MethodBindT<T, true, R, P...>(p_method);
	bind->set_instance_class(T::get_class_static());
	return bind;
}

} // namespace godot
