#pragma once

#include <gdextension_interface.h>
#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/core/virtual_overrides.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace standin {
struct ObjectAccess; // the host's own access to calls by name
}

namespace godot {

class ClassDB;
class Object;

namespace internal {
struct StringNameHash {
	size_t operator()(const StringName &p_name) const noexcept { return static_cast<size_t>(p_name.hash()); }
};
} // namespace internal

class Object : public Wrapped {
	friend class ClassDB;

	uint64_t instance_id_ = 0;
	std::unordered_map<StringName, Variant, internal::StringNameHash> meta_;
	bool predeleted_ = false;
	bool block_signals_ = false;

public:
	enum {
		NOTIFICATION_POSTINITIALIZE = 0,
		NOTIFICATION_PREDELETE = 1,
	};

	enum ConnectFlags {
		CONNECT_DEFERRED = 1,
		CONNECT_PERSIST = 2,
		CONNECT_ONE_SHOT = 4,
		CONNECT_REFERENCE_COUNTED = 8,
	};

	Object();
	Object(const Object &) = delete;
	~Object() override;

	static const StringName &get_class_static();
	static const StringName &get_parent_class_static();
	String get_class() const { return String(_get_class_name()); }
	// Whether this object's class is p_class or derives from it.
	bool is_class(const String &p_class) const;

	uint64_t get_instance_id() const { return instance_id_; }

	template <typename T>
	static T *cast_to(Object *p_object) { return dynamic_cast<T *>(p_object); }
	template <typename T>
	static const T *cast_to(const Object *p_object) { return dynamic_cast<const T *>(p_object); }

	// Signals. Emission is synchronous, on the calling thread; a connection is
	// known by its callable's method, whatever arguments the callable binds.
	Error connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags = 0);
	void disconnect(const StringName &p_signal, const Callable &p_callable);
	bool is_connected(const StringName &p_signal, const Callable &p_callable) const;
	bool has_signal(const StringName &p_signal) const;
	template <typename... Args>
	Error emit_signal(const StringName &p_signal, const Args &...p_args) {
		const Variant args[sizeof...(Args) + 1] = { Variant(p_args)..., Variant() };
		const Variant *argptrs[sizeof...(Args) + 1];
		for (size_t i = 0; i < sizeof...(Args); ++i) {
			argptrs[i] = &args[i];
		}
		return emit_signalp(p_signal, argptrs, static_cast<int>(sizeof...(Args)));
	}
	// While blocked, emitting does nothing and gives ERR_CANT_ACQUIRE_RESOURCE.
	void set_block_signals(bool p_enable) { block_signals_ = p_enable; }
	bool is_blocking_signals() const { return block_signals_; }

	// Calls of bound methods by name.
	bool has_method(const StringName &p_method) const;
	template <typename... Args>
	Variant call(const StringName &p_method, const Args &...p_args) {
		const Variant args[sizeof...(Args) + 1] = { Variant(p_args)..., Variant() };
		const Variant *argptrs[sizeof...(Args) + 1];
		for (size_t i = 0; i < sizeof...(Args); ++i) {
			argptrs[i] = &args[i];
		}
		GDExtensionCallError error{};
		return callp(p_method, argptrs, static_cast<int>(sizeof...(Args)), error);
	}
	Variant callv(const StringName &p_method, const Array &p_arg_array);

	// Queues the call for the main thread; safe from any thread. The call is
	// dropped when this object is gone by then. Answers null, as the engine's.
	template <typename... Args>
	Variant call_deferred(const StringName &p_method, const Args &...p_args) {
		std::vector<Variant> args;
		args.reserve(sizeof...(Args));
		(args.emplace_back(p_args), ...);
		_push_deferred_call(p_method, std::move(args));
		return Variant();
	}

	// Properties registered with ADD_PROPERTY.
	void set(const StringName &p_property, const Variant &p_value);
	// Sets the property at the next flush of deferred calls.
	void set_deferred(const StringName &p_property, const Variant &p_value) { call_deferred("set", p_property, p_value); }
	Variant get(const StringName &p_property) const;

	void set_meta(const StringName &p_name, const Variant &p_value);
	Variant get_meta(const StringName &p_name, const Variant &p_default = nullptr) const;
	bool has_meta(const StringName &p_name) const;
	void remove_meta(const StringName &p_name);

	// Sends the notification to the _notification of every class in the
	// object's chain: base first, or most derived first when reversed.
	void notification(int32_t p_what, bool p_reversed = false);

	// Runs the pre-deletion steps once; true when the object may be deleted
	// (stand-in detail, for memdelete).
	bool _standin_predelete();

protected:
	// The concrete class's name (stand-in detail).
	virtual StringName _get_class_name() const { return get_class_static(); }
	// Which node callbacks the concrete class overrides (stand-in detail).
	virtual uint32_t _standin_virtual_overrides() const { return 0; }
	// The notification chain of the concrete class (stand-in detail).
	virtual void _standin_notification(int p_what, bool p_reversed) { notification_bind(this, p_what, p_reversed); }
	static void _bind_methods() {}
	static void (*_get_bind_methods())() { return &Object::_bind_methods; }
	// The hooks of the root class: a class whose own differ from these
	// declares them itself. Not virtual: each class's own is called in turn,
	// as by the bindings.
	static void (Wrapped::*_get_notification())(int) { return &Object::_notification; }
	static bool (Wrapped::*_get_set())(const StringName &, const Variant &) { return &Object::_set; }
	static bool (Wrapped::*_get_get())(const StringName &, Variant &) const { return &Object::_get; }
	static void (Wrapped::*_get_get_property_list())(List<PropertyInfo> *) const { return &Object::_get_property_list; }
	static bool (Wrapped::*_get_property_can_revert())(const StringName &) const { return &Object::_property_can_revert; }
	static bool (Wrapped::*_get_property_get_revert())(const StringName &, Variant &) const {
		return &Object::_property_get_revert;
	}
	static void (Wrapped::*_get_validate_property())(PropertyInfo &) const { return &Object::_validate_property; }
	static String (Wrapped::*_get_to_string())() const { return &Object::_to_string; }
	template <typename T, typename B>
	static void register_virtuals() {}

private:
	friend class Callable;
	friend struct ::standin::ObjectAccess;

	void operator=(const Object & /*p_rval*/) {}
	Error emit_signalp(const StringName &p_signal, const Variant **p_args, int p_argcount);
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, GDExtensionCallError &r_error);
	void _push_deferred_call(const StringName &p_method, std::vector<Variant> &&p_args);
};

} // namespace godot
