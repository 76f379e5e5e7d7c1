/*
 * Holds one value in a std::variant and derives the type tag, conversions, text and equality from
 * whichever alternative is present. Reference-counted objects need care: construction and copying
 * take a reference, moving hands it over, and destruction or assignment gives it up. Conversions
 * to a type that doesn't fit return that type's default value, while conversion to String works
 * for every type through stringify(). The file also implements Array as a vector behind a shared
 * pointer, whose elements are Variants, so printing, comparing and deep copying recurse between
 * the two and Dictionary.
 */
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/object.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <cstdio>

namespace godot {

namespace {

// Merges several lambdas into one callable by inheriting their call operators, so std::visit picks
// the lambda that matches the held alternative.
template <typename... Ts>
struct Overloaded : Ts... {
	using Ts::operator()...;
};
// Deduces the base list from the lambdas passed in braces, whose types can't be written out.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

String format_real(double p_value) {
	char buffer[64];
	std::snprintf(buffer, sizeof(buffer), "%.6g", p_value);
	String text(buffer);
	// Marks whole numbers as floats: 3.0 prints as "3" and becomes "3.0". A text with an exponent,
	// such as "1e+06" for 1000000, stays as it is, and the test for "n" leaves "inf" and "nan"
	// alone.
	if (text.find(".") < 0 && text.find("e") < 0 && text.find("n") < 0) {
		text += String(".0");
	}
	return text;
}

} // namespace

// A null pointer still makes a Variant of type OBJECT, not NIL, because the empty ObjectRef is
// stored all the same.
Variant::Variant(const Object *p_object) {
	ObjectRef ref;
	if (p_object != nullptr) {
		ref.id = p_object->get_instance_id();
		ref.ptr = const_cast<Object *>(p_object);
		// The run-time type decides, so a RefCounted passed as a plain Object pointer is still
		// counted.
		ref.counted = dynamic_cast<const RefCounted *>(p_object) != nullptr;
	}
	value_ = ref;
	reference_object();
}

// Must run once after value_ receives a copied ObjectRef. The static_cast relies on the counted
// flag, which the constructor sets only after a successful dynamic_cast. Other values pass through
// untouched.
void Variant::reference_object() {
	if (auto *ref = std::get_if<ObjectRef>(&value_); ref != nullptr && ref->counted) {
		static_cast<RefCounted *>(ref->ptr)->reference();
	}
}

// Gives up this Variant's reference and deletes the object if it was the last one. The ObjectRef
// stays in value_ with its old pointer, so the caller has to overwrite or destroy value_ straight
// afterwards.
void Variant::release_object() {
	if (auto *ref = std::get_if<ObjectRef>(&value_); ref != nullptr && ref->counted) {
		auto *counted = static_cast<RefCounted *>(ref->ptr);
		// Cleared before the count drops, so another release through this Variant does nothing,
		// even while the object is being deleted.
		ref->counted = false;
		if (counted->unreference()) {
			memdelete(counted);
		}
	}
}

Variant::Variant(const Variant &p_other) :
		value_(p_other.value_) {
	reference_object();
}

Variant::Variant(Variant &&p_other) noexcept :
		value_(std::move(p_other.value_)) {
	// A moved-from std::variant keeps its alternative, so without this reset the source would
	// still hold a counted ObjectRef and its destructor would release the same reference a second
	// time.
	p_other.value_ = std::monostate();
}

Variant &Variant::operator=(const Variant &p_other) {
	if (this != &p_other) {
		// The copy takes its reference before the old value is released. This matters when p_other
		// is kept alive only by the value being replaced.
		Variant copy(p_other);
		*this = std::move(copy);
	}
	return *this;
}

Variant &Variant::operator=(Variant &&p_other) noexcept {
	if (this != &p_other) {
		// Has to come before the overwrite, since value_ holds the only pointer to the object
		// being released.
		release_object();
		value_ = std::move(p_other.value_);
		p_other.value_ = std::monostate();
	}
	return *this;
}

Variant::~Variant() {
	release_object();
}

// The tag isn't stored but read off the held alternative, so it can't disagree with value_.
Variant::Type Variant::get_type() const {
	return std::visit(Overloaded{
							  [](const std::monostate &) { return NIL; },
							  [](const bool &) { return BOOL; },
							  [](const int64_t &) { return INT; },
							  [](const double &) { return FLOAT; },
							  [](const String &) { return STRING; },
							  [](const Vector2 &) { return VECTOR2; },
							  [](const Vector3 &) { return VECTOR3; },
							  [](const Transform3D &) { return TRANSFORM3D; },
							  [](const Color &) { return COLOR; },
							  [](const StringName &) { return STRING_NAME; },
							  [](const NodePath &) { return NODE_PATH; },
							  [](const ObjectRef &) { return OBJECT; },
							  [](const Callable &) { return CALLABLE; },
							  [](const Dictionary &) { return DICTIONARY; },
							  [](const Array &) { return ARRAY; },
							  [](const PackedByteArray &) { return PACKED_BYTE_ARRAY; },
					  },
			value_);
}

// The table is indexed by the Type value, so its order must follow the enum. It also names types
// that get_type() doesn't return, such as RID. An index out of range gives an empty string.
String Variant::get_type_name(Variant::Type p_type) {
	static const char *const names[VARIANT_MAX] = { "Nil", "bool", "int", "float", "String", "Vector2", "Vector2i",
		"Rect2", "Rect2i", "Vector3", "Vector3i", "Transform2D", "Vector4", "Vector4i", "Plane", "Quaternion", "AABB",
		"Basis", "Transform3D", "Projection", "Color", "StringName", "NodePath", "RID", "Object", "Callable", "Signal",
		"Dictionary", "Array", "PackedByteArray", "PackedInt32Array", "PackedInt64Array", "PackedFloat32Array",
		"PackedFloat64Array", "PackedStringArray", "PackedVector2Array", "PackedVector3Array", "PackedColorArray",
		"PackedVector4Array" };
	return (p_type >= 0 && p_type < VARIANT_MAX) ? names[p_type] : "";
}

Variant::operator bool() const {
	switch (get_type()) {
		case BOOL:
			return std::get<bool>(value_);
		case INT:
			return std::get<int64_t>(value_) != 0;
		case FLOAT:
			return std::get<double>(value_) != 0.0;
		case STRING:
			return !std::get<String>(value_).is_empty();
		case OBJECT:
			// Goes through the pointer conversion, so an uncounted object that has since been
			// freed counts as false.
			return operator Object *() != nullptr;
		default:
			return false;
	}
}

Variant::operator int64_t() const {
	switch (get_type()) {
		case BOOL:
			return std::get<bool>(value_) ? 1 : 0;
		case INT:
			return std::get<int64_t>(value_);
		case FLOAT:
			// Drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
			return static_cast<int64_t>(std::get<double>(value_));
		case STRING:
			return std::get<String>(value_).to_int();
		default:
			return 0;
	}
}

Variant::operator double() const {
	switch (get_type()) {
		case BOOL:
			return std::get<bool>(value_) ? 1.0 : 0.0;
		case INT:
			return static_cast<double>(std::get<int64_t>(value_));
		case FLOAT:
			return std::get<double>(value_);
		case STRING:
			return std::get<String>(value_).to_float();
		default:
			return 0.0;
	}
}

Variant::operator String() const {
	return stringify();
}

// Accepts a StringName or a String; any other type, numbers included, gives an empty name.
Variant::operator StringName() const {
	if (const auto *name = std::get_if<StringName>(&value_)) {
		return *name;
	}
	if (const auto *text = std::get_if<String>(&value_)) {
		return StringName(*text);
	}
	return StringName();
}

Variant::operator NodePath() const {
	if (const auto *path = std::get_if<NodePath>(&value_)) {
		return *path;
	}
	if (const auto *text = std::get_if<String>(&value_)) {
		return NodePath(*text);
	}
	return NodePath();
}

Variant::operator Vector2() const {
	const auto *v = std::get_if<Vector2>(&value_);
	return v != nullptr ? *v : Vector2();
}

Variant::operator Vector3() const {
	const auto *v = std::get_if<Vector3>(&value_);
	return v != nullptr ? *v : Vector3();
}

Variant::operator Transform3D() const {
	const auto *v = std::get_if<Transform3D>(&value_);
	return v != nullptr ? *v : Transform3D();
}

Variant::operator Color() const {
	const auto *v = std::get_if<Color>(&value_);
	return v != nullptr ? *v : Color();
}

Variant::operator Callable() const {
	const auto *v = std::get_if<Callable>(&value_);
	return v != nullptr ? *v : Callable();
}

// On a mismatch the result is a fresh empty Dictionary with storage of its own, so writing to it
// doesn't change this Variant.
Variant::operator Dictionary() const {
	const auto *v = std::get_if<Dictionary>(&value_);
	return v != nullptr ? *v : Dictionary();
}

Variant::operator Array() const {
	const auto *v = std::get_if<Array>(&value_);
	return v != nullptr ? *v : Array();
}

Variant::operator PackedByteArray() const {
	const auto *v = std::get_if<PackedByteArray>(&value_);
	return v != nullptr ? *v : PackedByteArray();
}

// A counted object is kept alive by this Variant's own reference, so its stored pointer can be
// returned directly. An uncounted one may have been freed meanwhile, so it is looked up again by
// id, and the stored pointer is not used. Id 0 stands for no object.
Variant::operator Object *() const {
	const auto *ref = std::get_if<ObjectRef>(&value_);
	if (ref == nullptr || ref->id == 0) {
		return nullptr;
	}
	if (ref->counted) {
		return ref->ptr;
	}
	return ObjectDB::get_instance(ref->id);
}

// Answers by type alone, without looking at the value: INT to FLOAT is accepted, STRING to INT is
// not, even though operator int64_t does parse strings. Any type may become NIL, and NIL may
// become OBJECT.
bool Variant::can_convert_to(Type p_type) const {
	const Type from = get_type();
	if (p_type == NIL || from == p_type) {
		return true;
	}
	const auto numeric = [](Type t) { return t == BOOL || t == INT || t == FLOAT; };
	const auto textual = [](Type t) { return t == STRING || t == STRING_NAME || t == NODE_PATH; };
	if (numeric(from) && numeric(p_type)) {
		return true;
	}
	if (textual(from) && textual(p_type)) {
		return true;
	}
	return from == NIL && p_type == OBJECT;
}

String Variant::stringify() const {
	return std::visit(Overloaded{
							  [](const std::monostate &) { return String("<null>"); },
							  [](const bool &v) { return String(v ? "true" : "false"); },
							  [](const int64_t &v) { return String::num_int64(v); },
							  [](const double &v) { return format_real(v); },
							  [](const String &v) { return v; },
							  [](const Vector2 &v) { return "(" + format_real(v.x) + ", " + format_real(v.y) + ")"; },
							  [](const Vector3 &v) {
								  return "(" + format_real(v.x) + ", " + format_real(v.y) + ", " + format_real(v.z) + ")";
							  },
							  [](const Transform3D &v) {
								  // The basis columns X, Y, Z, then the origin, as the engine prints them.
								  const auto vector = [](real_t p_x, real_t p_y, real_t p_z) {
									  return "(" + format_real(p_x) + ", " + format_real(p_y) + ", " + format_real(p_z) + ")";
								  };
								  const Basis &b = v.basis;
								  // b[i] is a row, so each printed column gathers one component
								  // from all three rows: Y is b[0].y, b[1].y, b[2].y.
								  return "[X: " + vector(b[0].x, b[1].x, b[2].x) + ", Y: " + vector(b[0].y, b[1].y, b[2].y) +
										  ", Z: " + vector(b[0].z, b[1].z, b[2].z) + ", O: " +
										  vector(v.origin.x, v.origin.y, v.origin.z) + "]";
							  },
							  [](const Color &v) {
								  return "(" + format_real(v.r) + ", " + format_real(v.g) + ", " + format_real(v.b) + ", " +
										  format_real(v.a) + ")";
							  },
							  [](const StringName &v) { return String(v); },
							  [](const NodePath &v) { return String(v); },
							  [this](const ObjectRef &) {
								  // Resolving the object first means a freed one prints as null
								  // instead of being called through a stale pointer.
								  Object *object = operator Object *();
								  if (object == nullptr) {
									  return String("<Object#null>");
								  }
								  return "<" + object->get_class() + "#" + String::num_uint64(object->get_instance_id()) + ">";
							  },
							  [](const Callable &v) {
								  Object *object = v.get_object();
								  return (object != nullptr ? object->get_class() : String("null")) + "::" + String(v.get_method());
							  },
							  [](const Dictionary &v) {
								  // Keys in insertion order, as the engine prints them.
								  const Array keys = v.keys();
								  String text("{ ");
								  // v is const here, so looking up a key can't insert one. A
								  // dictionary with key 1 and value 2.0 prints as "{ 1: 2.0 }".
								  for (int64_t i = 0; i < keys.size(); ++i) {
									  text += (i > 0 ? String(", ") : String()) + keys[i].stringify() + String(": ") +
											  v[keys[i]].stringify();
								  }
								  return keys.is_empty() ? String("{  }") : text + String(" }");
							  },
							  [](const Array &v) {
								  String text("[");
								  for (int64_t i = 0; i < v.size(); ++i) {
									  text += (i > 0 ? String(", ") : String()) + v[i].stringify();
								  }
								  return text + String("]");
							  },
							  [](const PackedByteArray &v) {
								  String text("[");
								  for (int64_t i = 0; i < v.size(); ++i) {
									  text += (i > 0 ? String(", ") : String()) + String::num_int64(v[i]);
								  }
								  return text + String("]");
							  },
					  },
			value_);
}

// Types must match before values are compared, so int 1 differs from float 1.0 and the two are
// separate dictionary keys.
bool Variant::operator==(const Variant &p_other) const {
	if (get_type() != p_other.get_type()) {
		return false;
	}
	if (const auto *ref = std::get_if<ObjectRef>(&value_)) {
		// Comparing ids leaves the objects themselves untouched, so this works after they are
		// freed.
		return ref->id == std::get<ObjectRef>(p_other.value_).id;
	}
	return value_ == p_other.value_;
}

Array::Array() :
		data_(std::make_shared<std::vector<Variant>>()) {}

int64_t Array::size() const {
	return static_cast<int64_t>(data_->size());
}

bool Array::is_empty() const {
	return data_->empty();
}

void Array::push_back(const Variant &p_value) {
	data_->push_back(p_value);
}

void Array::clear() {
	data_->clear();
}

// Growing appends nil Variants and shrinking destroys elements from the end. p_size must not be
// negative, because the cast would turn -1 into the largest size_t.
int64_t Array::resize(int64_t p_size) {
	data_->resize(static_cast<size_t>(p_size));
	return OK;
}

// The index isn't checked: it must lie between 0 and size() - 1, and negative values don't count
// from the end.
const Variant &Array::operator[](int64_t p_index) const {
	return (*data_)[static_cast<size_t>(p_index)];
}

Variant &Array::operator[](int64_t p_index) {
	return (*data_)[static_cast<size_t>(p_index)];
}

// The new Array has its own vector. A deep copy also replaces nested arrays and dictionaries,
// while object elements still refer to the same objects in both.
Array Array::duplicate(bool p_deep) const {
	Array copy;
	*copy.data_ = *data_;
	if (p_deep) {
		for (Variant &element : *copy.data_) {
			if (element.get_type() == Variant::ARRAY) {
				element = element.operator Array().duplicate(true);
			} else if (element.get_type() == Variant::DICTIONARY) {
				element = element.operator Dictionary().duplicate(true);
			}
		}
	}
	return copy;
}

// Compares sizes, then elements in order by Variant equality, so [1] and [1.0] differ.
bool Array::operator==(const Array &p_other) const {
	return *data_ == *p_other.data_;
}

} // namespace godot
