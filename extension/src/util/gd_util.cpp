/*
 * Asks the engine whether it runs as the editor, and connects signals so that a failure is logged
 * as well as returned.
 */
#include "util/gd_util.hpp"

#include <godot_cpp/classes/engine.hpp>

bool GDUtil::is_editor_mode() {
	return godot::Engine::get_singleton()->is_editor_hint();
}

bool GDUtil::connect(godot::Object *p_source, const char *p_signal, const godot::Callable &p_callable, uint32_t p_flags) {
	// A null source becomes an error code, so it shares the logging path below.
	const godot::Error error = p_source != nullptr
			? p_source->connect(godot::StringName(p_signal), p_callable, p_flags)
			: godot::ERR_INVALID_PARAMETER;
	if (error == godot::OK) {
		return true;
	}
	// Callables without an object give null here.
	const godot::Object *target = p_callable.get_object();
	SPDLOG_ERROR("Failed to connect signal {} to object {} ({}::{}). Reason: {}", p_signal,
			p_source != nullptr ? p_source->get_class().utf8().get_data() : "null",
			target != nullptr ? target->get_class().utf8().get_data() : "null",
			godot::String(p_callable.get_method()).utf8().get_data(), EnumUtil::to_string(error));
	return false;
}
