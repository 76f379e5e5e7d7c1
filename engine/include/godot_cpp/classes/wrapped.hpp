#pragma once

#include <godot_cpp/core/virtual_overrides.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <cstdint>

// Declares an engine class: its name, its base, how its methods get bound, how
// notifications reach its _notification and which node callbacks it overrides.
#define GDCLASS(m_class, m_inherits)                                                      \
private:                                                                                  \
	friend class ::godot::ClassDB;                                                        \
	friend struct ::godot::internal::VirtualOverrides<m_class>;                           \
                                                                                          \
public:                                                                                   \
	using self_type = m_class;                                                            \
	using parent_type = m_inherits;                                                       \
	static const ::godot::StringName &get_class_static() {                                \
		static const ::godot::StringName class_name(#m_class);                            \
		return class_name;                                                                \
	}                                                                                     \
	static const ::godot::StringName &get_parent_class_static() {                         \
		return m_inherits::get_class_static();                                            \
	}                                                                                     \
	::godot::String get_class() const override {                                          \
		return #m_class;                                                                  \
	}                                                                                     \
	static void initialize_class() {                                                      \
		if (m_class::_get_bind_methods() != m_inherits::_get_bind_methods()) {            \
			m_class::_bind_methods();                                                     \
		}                                                                                 \
	}                                                                                     \
                                                                                          \
protected:                                                                                \
	void _standin_notification(int p_what, bool p_reversed) override {                    \
		m_class::notification_bind(this, p_what, p_reversed);                             \
	}                                                                                     \
	static void (*_get_bind_methods())() {                                                \
		return &m_class::_bind_methods;                                                   \
	}                                                                                     \
	static void (::godot::Object::*_get_notification())(int) {                            \
		return static_cast<void (::godot::Object::*)(int)>(&m_class::_notification);      \
	}                                                                                     \
	/* Each class's own _notification, base first; most derived first when reversed. */  \
	static void notification_bind(::godot::Object *p_instance, int p_what, bool p_reversed) { \
		if (!p_reversed) {                                                                \
			m_inherits::notification_bind(p_instance, p_what, p_reversed);                \
		}                                                                                 \
		if (m_class::_get_notification() != m_inherits::_get_notification()) {            \
			static_cast<m_class *>(p_instance)->_notification(p_what);                    \
		}                                                                                 \
		if (p_reversed) {                                                                 \
			m_inherits::notification_bind(p_instance, p_what, p_reversed);                \
		}                                                                                 \
	}                                                                                     \
	::std::uint32_t _standin_virtual_overrides() const override {                         \
		return ::godot::internal::VirtualOverrides<m_class>::value();                     \
	}                                                                                     \
	::godot::StringName _get_class_name() const override {                                \
		return get_class_static();                                                        \
	}                                                                                     \
                                                                                          \
private:
