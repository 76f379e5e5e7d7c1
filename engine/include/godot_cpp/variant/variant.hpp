/*
 * Holds one value out of a fixed set of engine types in a std::variant and converts between them.
 * The constructors reduce the C++ types to the stored ones: the integer overloads go to int64_t,
 * float to double and a character string to String. The conversion operators go the other way, the
 * narrower numeric ones through the int64_t and double operators. Callable's variadic call and
 * bind are defined at the end, because they box their arguments as Variants and need that class
 * complete.
 */
#pragma once

#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/color.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/node_path.hpp>
#include <godot_cpp/variant/packed_byte_array.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector2.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <type_traits>
#include <variant>

namespace godot {

class Object;

namespace internal {
struct ArgumentCheck;
}

// A value of any of the engine's types the game uses.
class Variant {
public:
	// The engine's type ids, in the engine's order.
	enum Type {
		// The ids count up from 0, so inserting or moving an entry renumbers those after it. They
		// are not indexes into Storage, which has fewer alternatives: VECTOR3 is 9 here but
		// alternative 6 there.
		NIL,
		BOOL,
		INT,
		FLOAT,
		STRING,
		VECTOR2,
		VECTOR2I,
		RECT2,
		RECT2I,
		VECTOR3,
		VECTOR3I,
		TRANSFORM2D,
		VECTOR4,
		VECTOR4I,
		PLANE,
		QUATERNION,
		AABB,
		BASIS,
		TRANSFORM3D,
		PROJECTION,
		COLOR,
		STRING_NAME,
		NODE_PATH,
		RID,
		OBJECT,
		CALLABLE,
		SIGNAL,
		DICTIONARY,
		ARRAY,
		PACKED_BYTE_ARRAY,
		PACKED_INT32_ARRAY,
		PACKED_INT64_ARRAY,
		PACKED_FLOAT32_ARRAY,
		PACKED_FLOAT64_ARRAY,
		PACKED_STRING_ARRAY,
		PACKED_VECTOR2_ARRAY,
		PACKED_VECTOR3_ARRAY,
		PACKED_COLOR_ARRAY,
		PACKED_VECTOR4_ARRAY,
		// The number of ids above, 39, and not a type of its own.
		VARIANT_MAX
	};

private:
	// Gives ArgumentCheck access to private members such as can_convert_to.
	friend struct internal::ArgumentCheck;

	// An object reference; a reference-counted object is kept alive by it.
	struct ObjectRef {
		uint64_t id = 0;
		Object *ptr = nullptr;
		bool counted = false;
		// Identity goes by the id alone; ptr and counted take no part.
		bool operator==(const ObjectRef &p_other) const { return id == p_other.id; }
	};

	using Storage = std::variant<std::monostate, bool, int64_t, double, String, Vector2, Vector3, Transform3D, Color,
			StringName, NodePath, ObjectRef, Callable, Dictionary, Array, PackedByteArray>;
	// Starts as std::monostate, the first alternative, so a default Variant holds no value.
	Storage value_;

	void reference_object();
	void release_object();

public:
	Variant() = default;
	Variant(std::nullptr_t) {}
	Variant(bool p_value) :
			value_(p_value) {}
	Variant(int64_t p_value) :
			value_(p_value) {}
	Variant(int32_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	Variant(int16_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	Variant(int8_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	// Values above the int64_t maximum wrap: 2^64 - 1 is stored as -1 and comes back unchanged
	// through operator uint64_t.
	Variant(uint64_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	Variant(uint32_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	Variant(uint16_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	Variant(uint8_t p_value) :
			Variant(static_cast<int64_t>(p_value)) {}
	Variant(float p_value) :
			value_(static_cast<double>(p_value)) {}
	Variant(double p_value) :
			value_(p_value) {}
	Variant(const String &p_value) :
			value_(p_value) {}
	// Without this overload a string literal would pick the bool constructor, since pointer to
	// bool is a standard conversion and ranks before the user-defined one to String.
	Variant(const char *p_value) :
			value_(String(p_value)) {}
	Variant(const Vector2 &p_value) :
			value_(p_value) {}
	Variant(const Vector3 &p_value) :
			value_(p_value) {}
	Variant(const Transform3D &p_value) :
			value_(p_value) {}
	Variant(const Color &p_value) :
			value_(p_value) {}
	Variant(const StringName &p_value) :
			value_(p_value) {}
	Variant(const NodePath &p_value) :
			value_(p_value) {}
	Variant(const Callable &p_value) :
			value_(p_value) {}
	Variant(const Dictionary &p_value) :
			value_(p_value) {}
	Variant(const Array &p_value) :
			value_(p_value) {}
	Variant(const PackedByteArray &p_value) :
			value_(p_value) {}
	Variant(const Object *p_object);

	// Copying, moving and destruction are written out because an ObjectRef can hold a count on its
	// object, which std::variant's own copy would duplicate without counting.
	Variant(const Variant &p_other);
	Variant(Variant &&p_other) noexcept;
	Variant &operator=(const Variant &p_other);
	Variant &operator=(Variant &&p_other) noexcept;
	~Variant();

	Variant::Type get_type() const;
	static String get_type_name(Variant::Type p_type);

	// Conversions follow the engine's: numbers convert among themselves,
	// texts among themselves; anything else gives the type's empty value.
	operator bool() const;
	operator int64_t() const;
	// The narrower integer operators keep only the low bits: 4294967297 (2^32 + 1) reads as 1
	// here.
	operator int32_t() const { return static_cast<int32_t>(operator int64_t()); }
	operator uint32_t() const { return static_cast<uint32_t>(operator int64_t()); }
	operator uint64_t() const { return static_cast<uint64_t>(operator int64_t()); }
	operator int16_t() const { return static_cast<int16_t>(operator int64_t()); }
	operator uint16_t() const { return static_cast<uint16_t>(operator int64_t()); }
	operator int8_t() const { return static_cast<int8_t>(operator int64_t()); }
	operator uint8_t() const { return static_cast<uint8_t>(operator int64_t()); }
	operator double() const;
	operator float() const { return static_cast<float>(operator double()); }
	operator String() const;
	operator StringName() const;
	operator NodePath() const;
	operator Vector2() const;
	operator Vector3() const;
	operator Transform3D() const;
	operator Color() const;
	operator Callable() const;
	operator Dictionary() const;
	operator Array() const;
	operator PackedByteArray() const;
	operator Object *() const;

	String stringify() const;

	bool operator==(const Variant &p_other) const;
	bool operator!=(const Variant &p_other) const { return !(*this == p_other); }

private:
	// Whether a value of this variant can be passed where p_type is expected.
	bool can_convert_to(Type p_type) const;
};

template <typename... Args>
Variant Callable::call(const Args &...p_args) const {
	// Boxing keeps the order of the arguments; a call without any passes an empty array to callv.
	Array args;
	(args.push_back(Variant(p_args)), ...);
	return callv(args);
}

template <typename... Args>
Callable Callable::bind(const Args &...p_args) const {
	Array args;
	(args.push_back(Variant(p_args)), ...);
	// bindv is called on a copy because this method is const.
	return Callable(*this).bindv(args);
}

} // namespace godot
