/*
 * Gives each Object an id, connects and emits signals, and runs method calls and property access
 * by name. Two process-wide tables carry the shared state, one from id to live object and one of
 * signal connections, each behind its own mutex; the destructor takes the object out of both.
 * Handlers run from a copy of the connection list, after the table lock is released. Methods,
 * signals and properties are resolved through the class registry by the object's class name.
 */
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>

#include "core/object/class_registry.hpp"
#include "core/io/engine_log.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace godot {

// ---------------------------------------------------------------------------
// Object database

namespace {

// Ids start at 1099511627777, which is 2 to the 40th plus 1, and only go up. Zero is therefore
// free to mean no object, and a freed object's id is not given out again, so a stale id finds
// nothing instead of a newer object.
struct ObjectDatabase {
	std::mutex mutex;
	std::unordered_map<uint64_t, Object *> objects;
	uint64_t next_id = (uint64_t(1) << 40) + 1;
};

ObjectDatabase &object_database() {
	static ObjectDatabase *db = new ObjectDatabase(); // lives until the process ends
	return *db;
}

} // namespace

Object *ObjectDB::get_instance(uint64_t p_object_id) {
	if (p_object_id == 0) {
		return nullptr;
	}
	ObjectDatabase &db = object_database();
	std::lock_guard<std::mutex> lock(db.mutex);
	auto it = db.objects.find(p_object_id);
	return it != db.objects.end() ? it->second : nullptr;
}

uint64_t internal::object_db_add(Object *p_object) {
	ObjectDatabase &db = object_database();
	std::lock_guard<std::mutex> lock(db.mutex);
	const uint64_t id = db.next_id++;
	db.objects.emplace(id, p_object);
	return id;
}

void internal::object_db_remove(uint64_t p_id) {
	ObjectDatabase &db = object_database();
	std::lock_guard<std::mutex> lock(db.mutex);
	db.objects.erase(p_id);
}

// ---------------------------------------------------------------------------
// Signal connections

namespace {

struct Connection {
	Callable callable; // as connected, with any bound arguments
	uint32_t flags = 0;
	// Counted connects of the same callable less disconnects; the connection
	// goes when a disconnect brings it to zero or below.
	int reference_count = 0;
};

// Holds each connection from both ends, so that freeing either object finds its connections
// without a full scan. One Connection in outgoing pairs with one entry under its target in
// incoming, and code that changes one side must change the other. The mutex is recursive so that a
// thread already holding it can enter another locking function here, such as drop_connections()
// from a destructor.
struct SignalTable {
	std::recursive_mutex mutex;
	// source id -> signal -> connections in connection order
	std::unordered_map<uint64_t, std::unordered_map<StringName, std::vector<Connection>>> outgoing;
	// target id -> (source id, signal) of every connection to it
	std::unordered_map<uint64_t, std::vector<std::pair<uint64_t, StringName>>> incoming;
};

SignalTable &signal_table() {
	static SignalTable *table = new SignalTable(); // lives until the process ends
	return *table;
}

String describe_callable(const Callable &p_callable) {
	Object *target = p_callable.get_object();
	return (target != nullptr ? target->get_class() : String("null")) + "::" + String(p_callable.get_method());
}

void remove_incoming_locked(SignalTable &p_table, uint64_t p_target, uint64_t p_source, const StringName &p_signal) {
	auto it = p_table.incoming.find(p_target);
	if (it == p_table.incoming.end()) {
		return;
	}
	auto &list = it->second;
	for (auto entry = list.begin(); entry != list.end(); ++entry) {
		if (entry->first == p_source && entry->second == p_signal) {
			// One entry goes per removed connection. If a signal is connected to two methods of
			// the same target, the list holds two equal entries, and the second still stands for
			// the remaining connection.
			list.erase(entry);
			break;
		}
	}
	if (list.empty()) {
		p_table.incoming.erase(it);
	}
}

} // namespace

// The first half removes the object as source and clears the matching entries at its targets; the
// second removes it as target from its sources' lists. A connection of the object to itself is
// finished in the first half, which also clears its own incoming entry.
void internal::drop_connections(uint64_t p_id) {
	SignalTable &table = signal_table();
	std::lock_guard<std::recursive_mutex> lock(table.mutex);
	if (auto out = table.outgoing.find(p_id); out != table.outgoing.end()) {
		for (auto &[signal, connections] : out->second) {
			for (const Connection &c : connections) {
				remove_incoming_locked(table, c.callable.get_object_id(), p_id, signal);
			}
		}
		table.outgoing.erase(out);
	}
	if (auto in = table.incoming.find(p_id); in != table.incoming.end()) {
		for (const auto &[source, signal] : in->second) {
			auto src = table.outgoing.find(source);
			if (src == table.outgoing.end()) {
				continue;
			}
			auto sig = src->second.find(signal);
			// Two connections from one signal to this target give two equal entries. The first
			// erases both connections, and the second finds the signal gone or nothing left to
			// erase.
			if (sig == src->second.end()) {
				continue;
			}
			auto &connections = sig->second;
			for (auto c = connections.begin(); c != connections.end();) {
				c = static_cast<uint64_t>(c->callable.get_object_id()) == p_id ? connections.erase(c) : c + 1;
			}
			if (connections.empty()) {
				src->second.erase(sig);
			}
		}
		table.incoming.erase(in);
	}
}

// ---------------------------------------------------------------------------
// Object

const StringName &Object::get_class_static() {
	static const StringName name("Object");
	return name;
}

const StringName &Object::get_parent_class_static() {
	static const StringName none;
	return none;
}

Object::Object() :
		instance_id_(internal::object_db_add(this)) {}

// Runs after the derived destructors. Connections go first, so once the id stops resolving, the
// signal table no longer refers to it.
Object::~Object() {
	internal::drop_connections(instance_id_);
	internal::object_db_remove(instance_id_);
}

bool Object::is_class(const String &p_class) const {
	return ClassDB::is_parent_class(_get_class_name(), StringName(p_class));
}

bool Object::has_signal(const StringName &p_signal) const {
	return ClassDB::class_has_signal(_get_class_name(), p_signal);
}

bool Object::has_method(const StringName &p_method) const {
	return ClassDB::class_has_method(_get_class_name(), p_method);
}

namespace {

// The connections of the source's signal, or null. The caller holds the
// table's lock.
std::vector<Connection> *find_connections_locked(SignalTable &p_table, uint64_t p_source, const StringName &p_signal) {
	auto out = p_table.outgoing.find(p_source);
	if (out == p_table.outgoing.end()) {
		return nullptr;
	}
	auto sig = out->second.find(p_signal);
	return sig != out->second.end() ? &sig->second : nullptr;
}

// The connection to the callable's method, whatever arguments either callable
// binds, as the engine matches them.
std::vector<Connection>::iterator find_connection(std::vector<Connection> &p_connections, const Callable &p_callable) {
	// Callables for the same object and method match even if one binds 1 and the other 2, so
	// connecting both to one signal counts as a repeat.
	const Callable base = p_callable._standin_base();
	for (auto c = p_connections.begin(); c != p_connections.end(); ++c) {
		if (c->callable._standin_base() == base) {
			return c;
		}
	}
	return p_connections.end();
}

// Removes the connection; with p_force whatever its count. True when it was
// there. The caller holds the table's lock.
bool disconnect_locked(SignalTable &p_table, uint64_t p_source, const StringName &p_signal, const Callable &p_callable,
		bool p_force) {
	std::vector<Connection> *connections = find_connections_locked(p_table, p_source, p_signal);
	if (connections == nullptr) {
		return false;
	}
	auto c = find_connection(*connections, p_callable);
	if (c == connections->end()) {
		return false;
	}
	// A plain connection starts at 0, so a disconnect takes it to -1 and removes it. One connected
	// twice with CONNECT_REFERENCE_COUNTED stands at 2: the first disconnect leaves 1 and returns
	// here, the second reaches 0 and removes it. With p_force the count is not touched.
	if (!p_force && --c->reference_count > 0) {
		return true;
	}
	const uint64_t target = c->callable.get_object_id();
	connections->erase(c);
	if (connections->empty()) {
		// p_signal is used again below, so it must not refer to the key stored in this map, which
		// the erase destroys.
		p_table.outgoing[p_source].erase(p_signal);
	}
	remove_incoming_locked(p_table, target, p_source, p_signal);
	return true;
}

} // namespace

// The checks run before the table is touched, so a refused callable, signal or method leaves no
// empty list behind. Signal and method may be inherited, but have to be registered with ClassDB.
Error Object::connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags) {
	if (p_callable.is_null()) {
		standin::log_engine_error("Cannot connect to '" + standin::utf8(p_signal) + "': the provided callable is null.");
		return ERR_INVALID_PARAMETER;
	}
	Object *target = p_callable.get_object();
	if (target == nullptr) {
		standin::log_engine_error("Cannot connect to '" + standin::utf8(p_signal) + "' to callable '" +
				standin::utf8(String(p_callable.get_method())) + "': the callable object is null.");
		return ERR_INVALID_PARAMETER;
	}
	if (!has_signal(p_signal)) {
		standin::log_engine_error("In Object of type '" + standin::utf8(get_class()) + "': Attempt to connect nonexistent signal '" +
				standin::utf8(p_signal) + "' to callable '" + standin::utf8(describe_callable(p_callable)) + "'.");
		return ERR_INVALID_PARAMETER;
	}
	if (!target->has_method(p_callable.get_method())) {
		standin::log_engine_error("In Object of type '" + standin::utf8(get_class()) + "': Attempt to connect signal '" +
				standin::utf8(p_signal) + "' to nonexistent method '" + standin::utf8(describe_callable(p_callable)) + "'.");
		return ERR_INVALID_PARAMETER;
	}
	SignalTable &table = signal_table();
	std::lock_guard<std::recursive_mutex> lock(table.mutex);
	auto &connections = table.outgoing[instance_id_][p_signal];
	if (auto c = find_connection(connections, p_callable); c != connections.end()) {
		// The flags of this call decide, not those stored by the first connect.
		if ((p_flags & CONNECT_REFERENCE_COUNTED) != 0) {
			++c->reference_count;
			return OK;
		}
		standin::log_engine_error("Signal '" + standin::utf8(p_signal) + "' is already connected to given callable '" +
				standin::utf8(describe_callable(p_callable)) + "' in that object.");
		return ERR_INVALID_PARAMETER;
	}
	connections.push_back(Connection{ p_callable, p_flags, (p_flags & CONNECT_REFERENCE_COUNTED) != 0 ? 1 : 0 });
	table.incoming[p_callable.get_object_id()].emplace_back(instance_id_, p_signal);
	return OK;
}

void Object::disconnect(const StringName &p_signal, const Callable &p_callable) {
	SignalTable &table = signal_table();
	std::lock_guard<std::recursive_mutex> lock(table.mutex);
	if (disconnect_locked(table, instance_id_, p_signal, p_callable, false)) {
		return;
	}
	standin::log_engine_error("Attempt to disconnect a nonexistent connection from '" + standin::utf8(get_class()) +
			"'. Signal: '" + standin::utf8(p_signal) + "', callable: '" + standin::utf8(describe_callable(p_callable)) + "'.");
}

bool Object::is_connected(const StringName &p_signal, const Callable &p_callable) const {
	SignalTable &table = signal_table();
	std::lock_guard<std::recursive_mutex> lock(table.mutex);
	std::vector<Connection> *connections = find_connections_locked(table, instance_id_, p_signal);
	return connections != nullptr && find_connection(*connections, p_callable) != connections->end();
}

// Calls a snapshot of the connections in connection order. A handler connected during the emission
// waits for the next one, and one disconnected before its turn still runs. A failed call is logged
// and turns the result into ERR_METHOD_NOT_FOUND, but the remaining handlers still run.
Error Object::emit_signalp(const StringName &p_signal, const Variant **p_args, int p_argcount) {
	if (block_signals_) {
		return ERR_CANT_ACQUIRE_RESOURCE;
	}
	std::vector<Connection> connections;
	{
		SignalTable &table = signal_table();
		std::lock_guard<std::recursive_mutex> lock(table.mutex);
		if (std::vector<Connection> *current = find_connections_locked(table, instance_id_, p_signal)) {
			connections = *current;
		}
		// One-shot connections go before any handler runs.
		for (const Connection &c : connections) {
			// If a handler emits the same signal again, the one-shot connection is already gone
			// and does not run twice. The loop walks the copy, so removing from the table's list
			// does not disturb it.
			if ((c.flags & CONNECT_ONE_SHOT) != 0) {
				disconnect_locked(table, instance_id_, p_signal, c.callable, true);
			}
		}
	}
	if (connections.empty()) {
		if (!has_signal(p_signal)) {
			standin::log_engine_error("Can't emit non-existing signal \"" + standin::utf8(p_signal) + "\".");
		}
		return ERR_UNAVAILABLE;
	}
	Error result = OK;
	// From here on no member of this object is used, so a handler may free it.
	for (const Connection &c : connections) {
		if (c.callable.get_object() == nullptr) {
			continue; // freed by an earlier handler
		}
		if ((c.flags & CONNECT_DEFERRED) != 0) {
			// p_args points to the emitter's values, which need not outlive this call, so the
			// queue gets copies.
			std::vector<Variant> args;
			for (int i = 0; i < p_argcount; ++i) {
				args.push_back(*p_args[i]);
			}
			internal::push_deferred_call(c.callable, std::move(args));
			continue;
		}
		GDExtensionCallError error{};
		String text;
		internal::call_callable(c.callable, p_args, p_argcount, error, text);
		if (error.error != GDEXTENSION_CALL_OK) {
			standin::log_engine_error("Error calling from signal '" + standin::utf8(p_signal) + "' to callable: " +
					standin::utf8(text) + ".");
			result = ERR_METHOD_NOT_FOUND;
		}
	}
	return result;
}

// A bound set takes precedence over the built-in one below. An unknown method gives nil and sets
// r_error; logging is left to the caller.
Variant Object::callp(const StringName &p_method, const Variant **p_args, int p_argcount, GDExtensionCallError &r_error) {
	MethodBind *method = ClassDB::get_method(_get_class_name(), p_method);
	static const StringName set_method("set");
	if (method == nullptr && p_method == set_method && p_argcount == 2) {
		// Object's own "set", which set_deferred queues.
		set(StringName(*p_args[0]), *p_args[1]);
		r_error.error = GDEXTENSION_CALL_OK;
		return Variant();
	}
	if (method == nullptr) {
		r_error.error = GDEXTENSION_CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	return method->call(this, p_args, p_argcount, r_error);
}

// The pointers refer to elements of p_args, so the array must stay unchanged until the error text
// is built. Unlike callp(), this logs a failure.
Variant Object::callv(const StringName &p_method, const Array &p_args) {
	std::vector<const Variant *> argptrs;
	for (int64_t i = 0; i < p_args.size(); ++i) {
		argptrs.push_back(&p_args[i]);
	}
	GDExtensionCallError error{};
	Variant result = callp(p_method, argptrs.data(), static_cast<int>(argptrs.size()), error);
	if (error.error != GDEXTENSION_CALL_OK) {
		standin::log_engine_error("Error calling method: " +
				standin::utf8(internal::call_error_text(this, p_method, argptrs.data(), static_cast<int>(argptrs.size()), error)) +
				".");
	}
	return result;
}

// The queued Callable names the object and method; flush_deferred_calls() drops the call if the
// object has been freed by then.
void Object::_push_deferred_call(const StringName &p_method, std::vector<Variant> &&p_args) {
	internal::push_deferred_call(Callable(this, p_method), std::move(p_args));
}

void Object::set(const StringName &p_property, const Variant &p_value) {
	StringName setter;
	int index = -1;
	{
		auto &registry = internal::class_registry();
		// The setter name is copied and the lock released before the setter runs, because looking
		// the method up in ClassDB locks the same mutex, which is not recursive.
		std::shared_lock lock(registry.mutex);
		const internal::PropertyEntry *property = internal::find_property_locked(registry, _get_class_name(), p_property);
		if (property != nullptr) {
			setter = property->setter;
			index = property->index;
		}
	}
	// Covers both an unknown property and one without a setter.
	if (setter.is_empty()) {
		standin::log_engine_error("Property '" + standin::utf8(p_property) + "' not found in " + standin::utf8(get_class()) + ".");
		return;
	}
	// With index 2 and value 0.5 the call is setter(2, 0.5); with -1 the setter gets the value
	// alone. One accessor pair can so serve several properties.
	if (index >= 0) {
		call(setter, index, p_value);
		return;
	}
	call(setter, p_value);
}

Variant Object::get(const StringName &p_property) const {
	StringName getter;
	int index = -1;
	{
		auto &registry = internal::class_registry();
		std::shared_lock lock(registry.mutex);
		const internal::PropertyEntry *property = internal::find_property_locked(registry, _get_class_name(), p_property);
		if (property != nullptr) {
			getter = property->getter;
			index = property->index;
		}
	}
	// Unlike set(), a missing property or getter gives nil without a log entry.
	if (getter.is_empty()) {
		return Variant();
	}
	if (index >= 0) {
		return const_cast<Object *>(this)->call(getter, index);
	}
	return const_cast<Object *>(this)->call(getter);
}

void Object::set_meta(const StringName &p_name, const Variant &p_value) {
	// Nil means removal, so no nil entry is stored and has_meta() is false for that name
	// afterwards.
	if (p_value.get_type() == Variant::NIL) {
		meta_.erase(p_name);
		return;
	}
	meta_[p_name] = p_value;
}

Variant Object::get_meta(const StringName &p_name, const Variant &p_default) const {
	auto it = meta_.find(p_name);
	if (it != meta_.end()) {
		return it->second;
	}
	// Without a default of its own, a missing entry is an error.
	if (p_default.get_type() == Variant::NIL) {
		standin::log_engine_error("The object does not have any 'meta' values with the key '" + standin::utf8(p_name) + "'.");
	}
	return p_default;
}

bool Object::has_meta(const StringName &p_name) const {
	return meta_.find(p_name) != meta_.end();
}

void Object::remove_meta(const StringName &p_name) {
	meta_.erase(p_name);
}

void Object::notification(int32_t p_what, bool p_reversed) {
	_standin_notification(p_what, p_reversed);
}

bool Object::_standin_predelete() {
	if (predeleted_) {
		return true;
	}
	// Set before the notification goes out, so a handler that reaches this method again does not
	// send it twice. In Godot a reversed notification reaches the most derived class first.
	predeleted_ = true;
	notification(NOTIFICATION_PREDELETE, true);
	return true;
}

String internal::call_error_text(const Object *p_object, const StringName &p_method, const Variant **p_args,
		int p_argcount, const GDExtensionCallError &p_error) {
	const String where = "'" + (p_object != nullptr ? p_object->get_class() : String("null")) + "::" + String(p_method) + "'";
	switch (p_error.error) {
		case GDEXTENSION_CALL_OK:
			return where;
		case GDEXTENSION_CALL_ERROR_INVALID_METHOD:
			return where + ": Method not found";
		case GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT:
			// The index counts from 0 and the text from 1. Argument 0 given as a String where an
			// int is expected reads: Cannot convert argument 1 from String to int. An index at or
			// past p_argcount has no value to inspect and is shown as Nil.
			return where + ": Cannot convert argument " + String::num_int64(p_error.argument + 1) + " from " +
					(p_error.argument < p_argcount ? Variant::get_type_name(p_args[p_error.argument]->get_type()) : "Nil") +
					" to " + Variant::get_type_name(static_cast<Variant::Type>(p_error.expected));
		case GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS:
		case GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS:
			return where + ": Method expected " + String::num_int64(p_error.expected) + " arguments, but called with " +
					String::num_int64(p_argcount);
		case GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL:
			return where + ": Instance is null";
		case GDEXTENSION_CALL_ERROR_METHOD_NOT_CONST:
			return where + ": Method not const";
	}
	return where;
}

} // namespace godot
