/*
 * Registers engine classes by turning compile-time facts about a type into a plain record. The
 * public register templates differ only in the flags they hand to _register_class, which records
 * the class, lets it bind its members and then closes the registration. Binding happens inside
 * that window: a class's _bind_methods calls bind_method and the ADD_ macros, which attach entries
 * to a class name. Later lookups and instantiation work from names alone.
 */
#pragma once

#include <gdextension_interface.h>
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/method_bind.hpp>
#include <godot_cpp/core/object.hpp>
#include <godot_cpp/core/property_info.hpp>

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

// Lets StringName be the key of standard unordered containers.
template <>
struct std::hash<godot::StringName> {
	size_t operator()(const godot::StringName &p_name) const noexcept { return static_cast<size_t>(p_name.hash()); }
};

namespace godot {

struct MethodDefinition {
	StringName name;
	std::vector<StringName> args;

	MethodDefinition() = default;
	MethodDefinition(StringName p_name) :
			name(std::move(p_name)) {}
};

// The comma fold appends argument names from left to right, so D_METHOD("load", "path",
// "type_hint") yields the name "load" and args {"path", "type_hint"} in parameter order.
template <typename... Args>
MethodDefinition D_METHOD(StringName p_name, const Args &...p_args) {
	MethodDefinition definition(std::move(p_name));
	(definition.args.emplace_back(p_args), ...);
	return definition;
}

class GDExtensionBinding;

namespace internal {
struct ClassEntry;
}

// The registry of engine classes, their methods, signals and properties.
class ClassDB {
	friend class GDExtensionBinding;
	friend struct internal::ClassEntry;

	using CreateFunction = Object *(*)();

	struct ClassRegistration {
		StringName name;
		StringName parent;
		bool is_virtual = false;
		bool is_exposed = true;
		bool is_runtime = false;
		bool is_abstract = false;
		uint32_t virtual_overrides = 0;
		// Stays null for an abstract class, which has no object to create.
		CreateFunction create = nullptr;
	};

	template <typename T, bool is_abstract = false>
	static void _register_class(bool p_virtual = false, bool p_exposed = true, bool p_runtime = false);

public:
	template <typename T>
	static void register_class(bool p_virtual = false) {
		_register_class<T, false>(p_virtual, true, false);
	}
	template <typename T>
	static void register_abstract_class() {
		_register_class<T, true>(false, true, false);
	}
	template <typename T>
	static void register_internal_class() {
		// Differs from register_class only in passing false for exposed.
		_register_class<T, false>(false, false, false);
	}
	template <typename T>
	static void register_runtime_class() {
		_register_class<T, false>(false, true, true);
	}

	// The template deduces the member function's type, and create_method_bind wraps it as a
	// MethodBind, so the non-template _bind_method can handle every signature.
	template <typename M>
	static MethodBind *bind_method(const MethodDefinition &p_definition, M p_method) {
		MethodBind *bind = create_method_bind(p_method);
		return _bind_method(p_definition, bind);
	}
	// A string literal would need two user-defined conversions to become a MethodDefinition, which
	// C++ does not do implicitly, so this overload builds one with no argument names.
	template <typename M>
	static MethodBind *bind_method(const char *p_name, M p_method) {
		return bind_method(MethodDefinition(StringName(p_name)), p_method);
	}

	static void add_signal(const StringName &p_class, const MethodInfo &p_signal);
	static void add_property(const StringName &p_class, const PropertyInfo &p_property, const StringName &p_setter,
			const StringName &p_getter, int p_index = -1);

	static bool class_exists(const StringName &p_class);
	static bool is_parent_class(const StringName &p_class, const StringName &p_inherits);
	static StringName get_parent_class(const StringName &p_class);
	// The new object; null (with an engine error) when the class cannot be
	// instantiated.
	static Variant instantiate(const StringName &p_class);
	static bool class_has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false);
	static bool class_has_signal(const StringName &p_class, const StringName &p_signal);
	static MethodBind *get_method(const StringName &p_class, const StringName &p_method);

	// The binding layer's per-level bookkeeping: classes registered while a
	// level was being initialised are unregistered when it is deinitialised.
	static void initialize(GDExtensionInitializationLevel p_level);
	static void deinitialize(GDExtensionInitializationLevel p_level);

private:
	static void end_initialize();
	static void _register_class_info(const ClassRegistration &p_registration);
	static void _finish_class_registration(const StringName &p_class);
	static MethodBind *_bind_method(const MethodDefinition &p_definition, MethodBind *p_bind);

	// Gives each class a function of the same signature, so its address fits CreateFunction. Using
	// memnew also sends NOTIFICATION_POSTINITIALIZE once the constructors have run.
	template <typename T>
	static Object *_create() {
		return memnew(T);
	}
};

template <typename T, bool is_abstract>
void ClassDB::_register_class(bool p_virtual, bool p_exposed, bool p_runtime) {
	static_assert(std::is_base_of_v<Object, T>, "an engine class derives from Object");
	// self_type is inherited, so in a class without its own GDCLASS it names the base and the
	// comparison fails; without this check the class would register under its parent's name.
	static_assert(std::is_same_v<typename T::self_type, T>, "the class is missing GDCLASS");
	ClassRegistration registration;
	registration.name = T::get_class_static();
	registration.parent = T::get_parent_class_static();
	registration.is_virtual = p_virtual;
	registration.is_exposed = p_exposed;
	registration.is_runtime = p_runtime;
	registration.is_abstract = is_abstract;
	registration.virtual_overrides = internal::VirtualOverrides<T>::value();
	// The branch must be if constexpr: taking the address of _create for an abstract type would
	// instantiate a memnew that cannot compile.
	if constexpr (!is_abstract) {
		registration.create = &ClassDB::_create<T>;
	}
	// The record goes in before the members are bound, since binding refers to the class by name.
	_register_class_info(registration);
	// Calls _bind_methods only if T declares its own; an inherited one has the same address as the
	// parent's and is skipped, so the parent's members are not bound again under T.
	T::initialize_class();
	_finish_class_registration(registration.name);
}

} // namespace godot

#define GDREGISTER_CLASS(m_class) ::godot::ClassDB::register_class<m_class>();
#define GDREGISTER_VIRTUAL_CLASS(m_class) ::godot::ClassDB::register_class<m_class>(true);
#define GDREGISTER_ABSTRACT_CLASS(m_class) ::godot::ClassDB::register_abstract_class<m_class>();
#define GDREGISTER_INTERNAL_CLASS(m_class) ::godot::ClassDB::register_internal_class<m_class>();
#define GDREGISTER_RUNTIME_CLASS(m_class) ::godot::ClassDB::register_runtime_class<m_class>();

// get_class_static is unqualified here, so these macros work only inside a class that has GDCLASS,
// normally in its _bind_methods, and act on that class.
#define ADD_SIGNAL(m_signal) ::godot::ClassDB::add_signal(get_class_static(), m_signal)
#define ADD_PROPERTY(m_property, m_setter, m_getter) \
	::godot::ClassDB::add_property(get_class_static(), m_property, m_setter, m_getter)
#define ADD_PROPERTYI(m_property, m_setter, m_getter, m_index) \
	::godot::ClassDB::add_property(get_class_static(), m_property, m_setter, m_getter, m_index)
