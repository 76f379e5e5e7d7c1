/*
 * Keeps the count in the object itself: ref_pointer takes one count, and unref gives it back and
 * deletes the object when unreference reports true. Copies add a count, while moves hand over the
 * one they hold.
 */
#pragma once

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <type_traits>

namespace godot {

// A counted reference to a RefCounted object; the object is freed with its
// last reference.
template <typename T>
class Ref {
	T *reference_ = nullptr;

	// Overwrites reference_ without releasing it, so it must be null on entry; a null or refused
	// p_ref leaves it null.
	void ref_pointer(T *p_ref) {
		if (p_ref != nullptr && p_ref->reference()) {
			reference_ = p_ref;
		}
	}

public:
	Ref() = default;
	Ref(T *p_reference) { ref_pointer(p_reference); }
	Ref(const Ref &p_from) { ref_pointer(p_from.reference_); }
	// From a reference of another class: null unless the object is a T.
	template <typename U>
	Ref(const Ref<U> &p_from) { ref_pointer(Object::cast_to<T>(p_from.ptr())); }
	Ref(Ref &&p_from) noexcept :
			reference_(p_from.reference_) { p_from.reference_ = nullptr; }
	Ref(const Variant &p_variant) { ref_pointer(Object::cast_to<T>(static_cast<Object *>(p_variant))); }
	~Ref() { unref(); }

	Ref &operator=(const Ref &p_from) {
		// Skipping an equal pointer covers self-assignment, where unref could otherwise delete the
		// object before it is counted again.
		if (reference_ != p_from.reference_) {
			T *incoming = p_from.reference_;
			unref();
			ref_pointer(incoming);
		}
		return *this;
	}
	template <typename U>
	Ref &operator=(const Ref<U> &p_from) {
		// The temporary is null when the cast fails, so assigning an object of an unrelated class
		// empties this reference.
		return *this = Ref(p_from);
	}
	Ref &operator=(Ref &&p_from) noexcept {
		if (this != &p_from) {
			unref();
			reference_ = p_from.reference_;
			p_from.reference_ = nullptr;
		}
		return *this;
	}

	void instantiate() {
		unref();
		ref_pointer(memnew(T));
	}
	void unref() {
		if (reference_ != nullptr) {
			T *old = reference_;
			// Cleared before the delete, so a destructor that reaches back to this Ref finds null
			// and cannot release twice.
			reference_ = nullptr;
			if (old->unreference()) {
				memdelete(old);
			}
		}
	}

	bool is_valid() const { return reference_ != nullptr; }
	bool is_null() const { return reference_ == nullptr; }
	T *ptr() const { return reference_; }
	T *operator->() const { return reference_; }
	T &operator*() const { return *reference_; }
	bool operator==(const T *p_ptr) const { return reference_ == p_ptr; }
	bool operator!=(const T *p_ptr) const { return reference_ != p_ptr; }
	bool operator==(const Ref &p_other) const { return reference_ == p_other.reference_; }
	bool operator!=(const Ref &p_other) const { return reference_ != p_other.reference_; }
	operator Variant() const { return Variant(static_cast<const Object *>(reference_)); }
};

} // namespace godot
