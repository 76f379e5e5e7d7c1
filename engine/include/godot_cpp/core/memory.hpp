#pragma once

#include <type_traits>

namespace godot {

class Object;

namespace internal {

// What memnew does once the constructors have run.
template <typename T>
T *post_initialize(T *p_object) {
	if constexpr (std::is_base_of_v<Object, T>) {
		p_object->notification(T::NOTIFICATION_POSTINITIALIZE);
	}
	return p_object;
}

} // namespace internal

// Frees an object as the engine does: nodes leave their parent and free
// their children first, and connections to and from the object are dropped.
template <typename T>
void memdelete(T *p_object) {
	if (p_object == nullptr) {
		return;
	}
	if constexpr (std::is_base_of_v<Object, T>) {
		if (!p_object->_standin_predelete()) {
			return;
		}
	}
	delete p_object;
}

} // namespace godot

#define memnew(m_class) ::godot::internal::post_initialize(new m_class)
