#pragma once

#include "util/enum_util.hpp"

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <spdlog/spdlog.h>

#include <cstdint>

// Signal connection and emission with the library's logging, and the editor
// test.
class GDUtil {
public:
	// Whether the engine runs the editor, where classes must not run their game
	// logic.
	static bool is_editor_mode();

	// Connects the source's signal to the callable; logs a failure and returns
	// false.
	static bool connect(godot::Object *p_source, const char *p_signal, const godot::Callable &p_callable,
			uint32_t p_flags);

	// Emits the signal with the arguments; logs a failure and returns false.
	// A declared signal with no connection is no failure.
	template <typename... Args>
	static bool emit_signal(godot::Object *p_object, const char *p_signal, const Args &...p_args) {
		if (p_object == nullptr) {
			SPDLOG_ERROR("Object {} failed to emit signal {}. Reason: {}", "null", p_signal,
					EnumUtil::to_string(godot::ERR_INVALID_PARAMETER));
			return false;
		}
		const godot::Error error = p_object->emit_signal(godot::StringName(p_signal), p_args...);
		// The engine answers ERR_UNAVAILABLE when nothing is connected: a
		// declared signal that nobody hears was still emitted.
		if (error == godot::OK ||
				(error == godot::ERR_UNAVAILABLE && p_object->has_signal(godot::StringName(p_signal)))) {
			return true;
		}
		SPDLOG_ERROR("Object {} failed to emit signal {}. Reason: {}", p_object->get_class().utf8().get_data(), p_signal,
				EnumUtil::to_string(error));
		return false;
	}
};
