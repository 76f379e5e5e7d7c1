/*
 * Makes, compares and calls callables, each an object id with a method name and possibly a chain
 * of bindings. Binding and unbinding leave the original as it is and wrap a copy of it in a new
 * layer. A call looks up the object, walks the layers from the outside in to work out the final
 * arguments, and then enters the object through ObjectAccess. Failures come back as an error code
 * with a text, which callv logs.
 */
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/variant/callable.hpp>

#include "core/object/class_registry.hpp"
#include "core/io/engine_log.hpp"
#include "core/object/object_access.hpp"

namespace godot {

// What a bound or unbound callable wraps: the inner callable and either the
// arguments it appends or the number of arguments it drops.
struct Callable::Binding {
	// Holds its own binding in turn, which is what forms the chain.
	Callable inner;
	std::vector<Variant> bound;
	int64_t unbound = 0;
	bool unbinds = false;
};

Callable::Callable(Object *p_object, const StringName &p_method) :
		object_id_(p_object != nullptr ? p_object->get_instance_id() : 0), method_(p_method) {}

Object *Callable::get_object() const {
	// Looked up by id each time, since a stored pointer would dangle once the object is freed.
	return ObjectDB::get_instance(object_id_);
}

bool Callable::is_valid() const {
	Object *object = get_object();
	return object != nullptr && object->has_method(method_);
}

Callable Callable::bindv(const Array &p_arguments) {
	if (p_arguments.is_empty()) {
		return *this; // binds nothing
	}
	auto binding = std::make_shared<Binding>();
	binding->inner = *this;
	for (int64_t i = 0; i < p_arguments.size(); ++i) {
		binding->bound.push_back(p_arguments[i]);
	}
	// The outer copy keeps the id and method, so get_object works without unwrapping. Only its
	// binding is replaced, and copies of the result share it.
	Callable bound = *this;
	bound.binding_ = std::move(binding);
	return bound;
}

Callable Callable::unbind(int64_t p_argcount) const {
	if (p_argcount <= 0) {
		standin::log_engine_error("Amount of unbind() arguments must be 1 or greater.");
		return *this;
	}
	auto binding = std::make_shared<Binding>();
	binding->inner = *this;
	binding->unbound = p_argcount;
	binding->unbinds = true;
	Callable unbound = *this;
	unbound.binding_ = std::move(binding);
	return unbound;
}

bool Callable::operator==(const Callable &p_other) const {
	// If just one side has a binding, the pointers differ and the callables are unequal; if
	// neither has, the object and method decide.
	if (binding_ == nullptr || p_other.binding_ == nullptr) {
		return binding_ == p_other.binding_ && object_id_ == p_other.object_id_ && method_ == p_other.method_;
	}
	const Binding &a = *binding_;
	const Binding &b = *p_other.binding_;
	return a.unbinds == b.unbinds && a.unbound == b.unbound && a.bound.size() == b.bound.size() && a.inner == b.inner;
}

// Works out what the method finally receives. Called with 0, a callable that bound 1 and then 2
// passes 0, 2, 1, because the outer layer appends first. The pointers in r_args lead to the
// caller's arguments and to values inside the bindings, so both must outlive r_args.
bool Callable::_standin_arguments(const Variant **p_args, int p_argcount, std::vector<const Variant *> &r_args) const {
	if (binding_ == nullptr) {
		r_args.assign(p_args, p_args + p_argcount);
		return true;
	}
	if (binding_->unbinds) {
		if (p_argcount < binding_->unbound) {
			return false;
		}
		// Drops from the end: two arguments with one unbound leave the first.
		return binding_->inner._standin_arguments(p_args, p_argcount - static_cast<int>(binding_->unbound), r_args);
	}
	std::vector<const Variant *> args(p_args, p_args + p_argcount);
	for (const Variant &value : binding_->bound) {
		args.push_back(&value);
	}
	// args may go away after this, since the innermost callable copies the pointers into r_args.
	return binding_->inner._standin_arguments(args.data(), static_cast<int>(args.size()), r_args);
}

Callable Callable::_standin_base() const {
	Callable base;
	base.object_id_ = object_id_;
	base.method_ = method_;
	return base;
}

Variant Callable::callv(const Array &p_arguments) const {
	std::vector<const Variant *> argptrs;
	for (int64_t i = 0; i < p_arguments.size(); ++i) {
		argptrs.push_back(&p_arguments[i]);
	}
	GDExtensionCallError error;
	String text;
	Variant result = internal::call_callable(*this, argptrs.data(), static_cast<int>(argptrs.size()), error, text);
	if (error.error != GDEXTENSION_CALL_OK) {
		standin::log_engine_error("Error calling method from 'callv': " + standin::utf8(text) + ".");
	}
	return result;
}

Variant internal::call_callable(const Callable &p_callable, const Variant **p_args, int p_argcount,
		GDExtensionCallError &r_error, String &r_text) {
	// Cleared first, so that callers may pass an unset error and early returns start from a known
	// state.
	r_error = GDExtensionCallError();
	Object *object = p_callable.get_object();
	if (object == nullptr) {
		r_error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
		r_text = call_error_text(nullptr, p_callable.get_method(), p_args, p_argcount, r_error);
		return Variant();
	}
	std::vector<const Variant *> args;
	if (!p_callable._standin_arguments(p_args, p_argcount, args)) {
		r_error.error = GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_text = "Callable unbinds more arguments than the " + String::num_int64(p_argcount) + " it was called with";
		return Variant();
	}
	Variant result = standin::ObjectAccess::callp(object, p_callable.get_method(), args, r_error);
	if (r_error.error != GDEXTENSION_CALL_OK) {
		// Describes the arguments after binding and unbinding, as these are what the method was
		// given. On success r_text is left untouched.
		r_text = call_error_text(object, p_callable.get_method(), args.data(), static_cast<int>(args.size()), r_error);
	}
	return result;
}

} // namespace godot
