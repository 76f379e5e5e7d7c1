/*
 * Gives engine classes their shared machinery: Wrapped supplies default hooks, and GDCLASS, placed
 * in a class body, adds functions that hide or override them. initialize_class runs _bind_methods,
 * and notification_bind walks through the parents; both compare the class's hook pointer with its
 * parent's, so a hook that is merely inherited does not run twice. The comparisons need a parent
 * with the _get_* helpers, which Wrapped does not declare, so GDCLASS cannot name Wrapped as the
 * direct parent. The macro ends in private:, so members after it are private until the next access
 * label.
 */
#pragma once

#include <gdextension_interface.h>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/virtual_overrides.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <cstdint>

namespace godot {

// Has to be declared before GDCLASS is used: the macro befriends ::godot::ClassDB by its qualified
// name, which does not introduce the class by itself.
class ClassDB;
// An incomplete type is enough here, since Variant, PropertyInfo and List appear in the hooks only
// behind references and pointers. A class whose hook body uses one of them needs its full
// definition.
class Variant;
struct PropertyInfo;
template <typename T>
class List;

// An opaque handle: object pointers convert to GodotObject * without a cast, but the way back
// needs one, and the compiler cannot check that it names the right type.
typedef void GodotObject;

// The base of every engine class. The hooks below are what a class may
// declare itself to take part in property access, property lists, reverts,
// notifications and its text form; they are not virtual, and GDCLASS hands
// each class's own to the engine. The engine reaches them through the
// static *_bind functions; the stand-in's objects answer for themselves, so
// it never calls those.
class Wrapped {
	// Friendship is not inherited, so GDCLASS repeats this one in the classes that use it.
	friend class ClassDB;

protected:
	// Virtual, unlike the hooks below, so the answer follows the object's real type even through a
	// Wrapped pointer. GDCLASS overrides it with true.
	virtual bool _is_extension_class() const { return false; }
	// Static, so the class named in the call decides, not the object. GDCLASS hides it with one
	// that returns the address of the name held in get_class_static; the caller does not own that
	// name and must not free it.
	static const StringName *_get_extension_class_name() { return nullptr; }

	// A call through a base pointer would run the base's version, so notification_bind casts to
	// the exact class first. It then calls the hook only if its pointer differs from the parent's.
	// Say Leaf derives from Middle and Middle from Base, and only Base and Leaf declare the hook:
	// the forward order is Base, Leaf and the reversed order Leaf, Base. Without the comparison,
	// Base's hook would run again on behalf of Middle.
	void _notification(int /*p_what*/) {}
	// The signature is fixed: _get_set casts &m_class::_set to exactly this member pointer type,
	// so a class whose only _set takes the Variant by value does not compile. Declare hooks
	// protected, not private: a subclass without its own _set names the inherited one in that cast
	// and must have access to it.
	bool _set(const StringName & /*p_name*/, const Variant & /*p_property*/) { return false; }
	// The cast in _get_get asks for a const member, so a class's own _get must be const as well.
	// On false the output Variant is left as the caller passed it.
	bool _get(const StringName & /*p_name*/, Variant & /*r_property*/) const { return false; }
	// Adds no entries. has_get_property_list compares this pointer with the parent's, so it is
	// true only for a class that declares the hook itself; a subclass that just inherits it gets
	// false.
	void _get_property_list(List<PropertyInfo> * /*p_list*/) const {}
	// Answers only whether there is a value to revert to; _property_get_revert supplies it. A
	// class that declares one of the two should keep the other in agreement.
	bool _property_can_revert(const StringName & /*p_name*/) const { return false; }
	bool _property_get_revert(const StringName & /*p_name*/, Variant & /*r_property*/) const { return false; }
	// Returns nothing and takes a mutable reference, so a class makes its changes in the entry
	// itself.
	void _validate_property(PropertyInfo & /*p_property*/) const {}
	// The cast in _get_to_string, like those for the other hooks, turns a member pointer of
	// m_class into one of Wrapped. The language allows that only while Wrapped is an unambiguous,
	// non-virtual base, so an engine class cannot derive from two engine classes that each bring
	// their own Wrapped.
	String _to_string() const { return String(); }

	// Does nothing, so a walk up the parents that reaches it ends here. GDCLASS's version casts
	// the untyped instance straight to m_class, so a caller must pass what was an m_class pointer.
	// For the same reason it converts to an m_inherits pointer before calling the parent's
	// version: if the base lay at another offset in the object, the unconverted address would be
	// wrong there. A null instance returns before any of this.
	static void notification_bind(GDExtensionClassInstancePtr, int32_t, GDExtensionBool) {}
	// False reports the property as not handled. GDCLASS gives the same fixed answer in its own
	// set_bind and does not call _set, so declaring _set has no effect on this path.
	static GDExtensionBool set_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionConstVariantPtr) { return false; }
	static GDExtensionBool get_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionVariantPtr) { return false; }
	// GDCLASS forwards to this function, so the list is empty even for a class that declares
	// _get_property_list.
	static const GDExtensionPropertyInfo *get_property_list_bind(GDExtensionClassInstancePtr, uint32_t *r_count) {
		// The count may be null, but when it is given it has to be written: a caller that loops up
		// to an old count would read through the null list returned below.
		if (r_count != nullptr) {
			*r_count = 0;
		}
		return nullptr;
	}
	// Has nothing to release, because get_property_list_bind returns null and allocates nothing.
	// If that changes, both this function and the empty one in GDCLASS must free what was handed
	// out.
	static void free_property_list_bind(GDExtensionClassInstancePtr, const GDExtensionPropertyInfo *, uint32_t) {}
	// Agrees with property_get_revert_bind, which gives no value for any name; change the two
	// together, here and in GDCLASS.
	static GDExtensionBool property_can_revert_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr) { return false; }
	static GDExtensionBool property_get_revert_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionVariantPtr) { return false; }
	static GDExtensionBool validate_property_bind(GDExtensionClassInstancePtr, GDExtensionPropertyInfo *) { return false; }
	// Validity goes out through a flag because there is no return value. The string is left
	// unwritten, so a caller has to test the flag before reading it.
	static void to_string_bind(GDExtensionClassInstancePtr, GDExtensionBool *r_is_valid, GDExtensionStringPtr) {
		if (r_is_valid != nullptr) {
			*r_is_valid = false;
		}
	}

	// Protected like the destructor, so a bare Wrapped cannot be created or deleted by unrelated
	// code; it is meant to exist as the base part of another object.
	Wrapped() = default;
	// Virtual because GDCLASS's free deletes through an m_class pointer: an object of a class
	// derived from m_class is still destroyed whole. That function also casts from an untyped
	// pointer, so it needs one that was an m_class pointer.
	virtual ~Wrapped() = default;

public:
	// Not virtual: the class named in the call picks the function. GDCLASS turns its first
	// argument into the text, so GDCLASS(Resource, RefCounted) yields "Resource", and
	// get_parent_class_static asks RefCounted for its name. A subclass that leaves GDCLASS out
	// reports its parent's name. For the name of an object's real class there is the virtual
	// _get_class_name.
	static const StringName &get_class_static() {
		// Built on the first call and then kept, so later calls return the same object and its
		// address stays valid. Being local, it is also ready when the initializer of a global in
		// another source file asks for it, whatever order those run in.
		static const StringName class_name("Wrapped");
		return class_name;
	}
};

} // namespace godot

// Declares an engine class: its name and base, how its methods get bound and
// its notifications reach its _notification, the engine's entry points into
// its hooks, and, for the stand-in, which node callbacks it overrides. It
// declares the members the bindings' own GDCLASS declares, with the same
// access, so a class that clashes with them fails here as it would there:
// among them a private copy assignment, so a class cannot declare its own.
#define GDCLASS(m_class, m_inherits)                                                                        \
private:                                                                                                    \
	void operator=(const m_class & /*p_rval*/) {}                                                           \
	friend class ::godot::ClassDB;                                                                          \
	friend class ::godot::Wrapped;                                                                          \
	friend struct ::godot::internal::VirtualOverrides<m_class>;                                             \
                                                                                                            \
protected:                                                                                                  \
	bool _is_extension_class() const override {                                                             \
		return true;                                                                                        \
	}                                                                                                       \
	static const ::godot::StringName *_get_extension_class_name() {                                         \
		return &get_class_static();                                                                         \
	}                                                                                                       \
	static void (*_get_bind_methods())() {                                                                  \
		return &m_class::_bind_methods;                                                                     \
	}                                                                                                       \
	static void (::godot::Wrapped::*_get_notification())(int) {                                             \
		return static_cast<void (::godot::Wrapped::*)(int)>(&m_class::_notification);                       \
	}                                                                                                       \
	static bool (::godot::Wrapped::*_get_set())(const ::godot::StringName &, const ::godot::Variant &) {    \
		return static_cast<bool (::godot::Wrapped::*)(const ::godot::StringName &, const ::godot::Variant &)>( \
				&m_class::_set);                                                                            \
	}                                                                                                       \
	static bool (::godot::Wrapped::*_get_get())(const ::godot::StringName &, ::godot::Variant &) const {    \
		return static_cast<bool (::godot::Wrapped::*)(const ::godot::StringName &, ::godot::Variant &) const>( \
				&m_class::_get);                                                                            \
	}                                                                                                       \
	static void (::godot::Wrapped::*_get_get_property_list())(::godot::List<::godot::PropertyInfo> *) const { \
		return static_cast<void (::godot::Wrapped::*)(::godot::List<::godot::PropertyInfo> *) const>(        \
				&m_class::_get_property_list);                                                              \
	}                                                                                                       \
	static bool (::godot::Wrapped::*_get_property_can_revert())(const ::godot::StringName &) const {        \
		return static_cast<bool (::godot::Wrapped::*)(const ::godot::StringName &) const>(                  \
				&m_class::_property_can_revert);                                                            \
	}                                                                                                       \
	static bool (::godot::Wrapped::*_get_property_get_revert())(const ::godot::StringName &, ::godot::Variant &) const { \
		return static_cast<bool (::godot::Wrapped::*)(const ::godot::StringName &, ::godot::Variant &) const>( \
				&m_class::_property_get_revert);                                                            \
	}                                                                                                       \
	static void (::godot::Wrapped::*_get_validate_property())(::godot::PropertyInfo &) const {              \
		return static_cast<void (::godot::Wrapped::*)(::godot::PropertyInfo &) const>(                      \
				&m_class::_validate_property);                                                              \
	}                                                                                                       \
	static ::godot::String (::godot::Wrapped::*_get_to_string())() const {                                  \
		return static_cast<::godot::String (::godot::Wrapped::*)() const>(&m_class::_to_string);           \
	}                                                                                                       \
	template <typename T, typename B>                                                                       \
	static void register_virtuals() {                                                                       \
		m_inherits::register_virtuals<T, B>();                                                              \
	}                                                                                                       \
	/* The stand-in's own dispatch: the concrete class's name, callbacks and notifications. */            \
	::godot::StringName _get_class_name() const override {                                                  \
		return get_class_static();                                                                          \
	}                                                                                                       \
	::std::uint32_t _standin_virtual_overrides() const override {                                           \
		return ::godot::internal::VirtualOverrides<m_class>::value();                                       \
	}                                                                                                       \
	void _standin_notification(int p_what, bool p_reversed) override {                                      \
		m_class::notification_bind(this, p_what, p_reversed);                                               \
	}                                                                                                       \
                                                                                                            \
public:                                                                                                     \
	typedef m_class self_type;                                                                              \
	typedef m_inherits parent_type;                                                                         \
                                                                                                            \
	static void initialize_class() {                                                                        \
		/* The bindings hand these to the engine as each instance is made. */                             \
		static_cast<void>(&m_class::_gde_binding_callbacks);                                                \
		if (m_class::_get_bind_methods() != m_inherits::_get_bind_methods()) {                              \
			m_class::_bind_methods();                                                                       \
		}                                                                                                   \
	}                                                                                                       \
	static const ::godot::StringName &get_class_static() {                                                  \
		static const ::godot::StringName class_name(#m_class);                                              \
		return class_name;                                                                                  \
	}                                                                                                       \
	static const ::godot::StringName &get_parent_class_static() {                                           \
		return m_inherits::get_class_static();                                                              \
	}                                                                                                       \
	/* Each class's own _notification, base first; most derived first when reversed. */                   \
	static void notification_bind(GDExtensionClassInstancePtr p_instance, int32_t p_what, GDExtensionBool p_reversed) { \
		if (p_instance == nullptr) {                                                                        \
			return;                                                                                         \
		}                                                                                                   \
		m_class *instance = static_cast<m_class *>(p_instance);                                             \
		m_inherits *base = instance;                                                                        \
		if (!p_reversed) {                                                                                  \
			m_inherits::notification_bind(base, p_what, p_reversed);                                        \
		}                                                                                                   \
		if (m_class::_get_notification() != m_inherits::_get_notification()) {                              \
			instance->_notification(p_what);                                                                \
		}                                                                                                   \
		if (p_reversed) {                                                                                   \
			m_inherits::notification_bind(base, p_what, p_reversed);                                        \
		}                                                                                                   \
	}                                                                                                       \
	static GDExtensionBool set_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionConstVariantPtr) { \
		return false;                                                                                       \
	}                                                                                                       \
	static GDExtensionBool get_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionVariantPtr) { \
		return false;                                                                                       \
	}                                                                                                       \
	static inline bool has_get_property_list() {                                                            \
		return m_class::_get_get_property_list() != m_inherits::_get_get_property_list();                   \
	}                                                                                                       \
	static const GDExtensionPropertyInfo *get_property_list_bind(GDExtensionClassInstancePtr p_instance, uint32_t *r_count) { \
		return ::godot::Wrapped::get_property_list_bind(p_instance, r_count);                               \
	}                                                                                                       \
	static void free_property_list_bind(GDExtensionClassInstancePtr, const GDExtensionPropertyInfo *, uint32_t) { \
	}                                                                                                       \
	static GDExtensionBool property_can_revert_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr) { \
		return false;                                                                                       \
	}                                                                                                       \
	static GDExtensionBool property_get_revert_bind(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionVariantPtr) { \
		return false;                                                                                       \
	}                                                                                                       \
	static GDExtensionBool validate_property_bind(GDExtensionClassInstancePtr, GDExtensionPropertyInfo *) { \
		return false;                                                                                       \
	}                                                                                                       \
	static void to_string_bind(GDExtensionClassInstancePtr p_instance, GDExtensionBool *r_is_valid, GDExtensionStringPtr r_out) { \
		::godot::Wrapped::to_string_bind(p_instance, r_is_valid, r_out);                                    \
	}                                                                                                       \
	static void free(void * /*p_data*/, GDExtensionClassInstancePtr p_ptr) {                                \
		::godot::memdelete(static_cast<m_class *>(p_ptr));                                                  \
	}                                                                                                       \
	static void *_gde_binding_create_callback(void * /*p_token*/, void * /*p_instance*/) {                  \
		return nullptr;                                                                                     \
	}                                                                                                       \
	static void _gde_binding_free_callback(void * /*p_token*/, void * /*p_instance*/, void * /*p_binding*/) { \
	}                                                                                                       \
	static GDExtensionBool _gde_binding_reference_callback(void * /*p_token*/, void * /*p_instance*/,       \
			GDExtensionBool /*p_reference*/) {                                                              \
		return true;                                                                                        \
	}                                                                                                       \
	static constexpr GDExtensionInstanceBindingCallbacks _gde_binding_callbacks = {                         \
		_gde_binding_create_callback,                                                                       \
		_gde_binding_free_callback,                                                                         \
		_gde_binding_reference_callback,                                                                    \
	};                                                                                                      \
                                                                                                            \
private:
