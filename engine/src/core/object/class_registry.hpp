#pragma once

// The engine side of the class registry, shared by ClassDB, Object and the
// inspector.

#include <godot_cpp/core/class_db.hpp>

#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace godot::internal {

struct PropertyEntry {
	PropertyInfo info;
	StringName setter;
	StringName getter;
	// An indexed property's setter and getter take the index first; -1: none.
	int index = -1;
};

struct ClassEntry {
	ClassDB::ClassRegistration registration;
	bool is_extension = false;
	int level = -1;
	std::vector<std::unique_ptr<MethodBind>> methods; // in binding order
	std::unordered_map<StringName, MethodBind *> methods_by_name;
	std::vector<MethodInfo> signals; // in declaration order
	std::vector<PropertyEntry> properties;
};

struct ClassRegistry {
	mutable std::shared_mutex mutex;
	std::vector<StringName> order;
	std::unordered_map<StringName, ClassEntry> classes;
	// Set while a library initialises a level; -1 while the engine registers
	// its own classes.
	int current_level = -1;
};

ClassRegistry &class_registry();

// Lookups along the inheritance chain. The caller holds at least a shared lock.
const ClassEntry *find_class_locked(const ClassRegistry &p_registry, const StringName &p_class);
MethodBind *find_method_locked(const ClassRegistry &p_registry, const StringName &p_class, const StringName &p_method);
const MethodInfo *find_signal_locked(const ClassRegistry &p_registry, const StringName &p_class, const StringName &p_signal);
const PropertyEntry *find_property_locked(const ClassRegistry &p_registry, const StringName &p_class, const StringName &p_property);

// Registers the stand-in's own classes once.
void register_engine_classes();

// Objects by instance id.
uint64_t object_db_add(Object *p_object);
void object_db_remove(uint64_t p_id);

// Connections of the object being freed, as source or as target, go away.
void drop_connections(uint64_t p_id);

// The text the engine gives a failed call with these arguments.
String call_error_text(const Object *p_object, const StringName &p_method, const Variant **p_args, int p_argcount,
		const GDExtensionCallError &p_error);

// Calls the callable with the call's arguments, bound ones appended and
// unbound ones dropped. On failure r_error says why and r_text is the
// engine's text for it.
Variant call_callable(const Callable &p_callable, const Variant **p_args, int p_argcount, GDExtensionCallError &r_error,
		String &r_text);

// Queued deferred calls.
void push_deferred_call(const Callable &p_callable, std::vector<Variant> &&p_args);

} // namespace godot::internal
