/*
 * Stores animation libraries by name, looks animations up in them and decides when playback is
 * stepped. Full names such as "library/name" are split at the slash, then resolved through
 * libraries_, a list in which neither a name nor a library may appear twice. Stepping comes from
 * the idle or the physics tick, depending on the callback mode, or from a direct call to
 * advance(). Each of these ends in _standin_process_animation(), which AnimationPlayer defines.
 */
#include <godot_cpp/classes/animation_mixer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace godot {

namespace {

// A slash in a library name would break the splitting of full names, so it is refused along with
// the other listed characters. The empty name passes, as it stands for the library whose
// animations need no prefix.
bool is_valid_library_name(const StringName &p_name) {
	return standin::utf8(p_name).find_first_of("/:,[") == std::string::npos;
}

// An animation's library and its name there: "library/name", or "name" in
// the library named "".
std::pair<StringName, StringName> split_animation_name(const StringName &p_name) {
	const std::string &full = standin::utf8(p_name);
	// The first slash is the right cut because library names can't contain one: "move/run/fast" is
	// the animation "run/fast" in the library "move".
	const size_t slash = full.find('/');
	if (slash == std::string::npos) {
		return { StringName(), p_name };
	}
	return { StringName(String::utf8(full.substr(0, slash).c_str())), StringName(String::utf8(full.substr(slash + 1).c_str())) };
}

} // namespace

void AnimationMixer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("add_animation_library", "name", "library"), &AnimationMixer::add_animation_library);
	ClassDB::bind_method(D_METHOD("remove_animation_library", "name"), &AnimationMixer::remove_animation_library);
	ClassDB::bind_method(D_METHOD("has_animation_library", "name"), &AnimationMixer::has_animation_library);
	ClassDB::bind_method(D_METHOD("get_animation_library", "name"), &AnimationMixer::get_animation_library);
	ClassDB::bind_method(D_METHOD("has_animation", "name"), &AnimationMixer::has_animation);
	ClassDB::bind_method(D_METHOD("get_animation", "name"), &AnimationMixer::get_animation);
	ClassDB::bind_method(D_METHOD("set_active", "active"), &AnimationMixer::set_active);
	ClassDB::bind_method(D_METHOD("is_active"), &AnimationMixer::is_active);
	ClassDB::bind_method(D_METHOD("set_callback_mode_process", "mode"), &AnimationMixer::set_callback_mode_process);
	ClassDB::bind_method(D_METHOD("get_callback_mode_process"), &AnimationMixer::get_callback_mode_process);
	ClassDB::bind_method(D_METHOD("advance", "delta"), &AnimationMixer::advance);
	ClassDB::bind_method(D_METHOD("_standin_set_libraries", "libraries"), &AnimationMixer::_standin_set_libraries);
	ClassDB::bind_method(D_METHOD("_standin_get_libraries"), &AnimationMixer::_standin_get_libraries);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "active"), "set_active", "is_active");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "callback_mode_process"), "set_callback_mode_process", "get_callback_mode_process");
	ADD_PROPERTY(PropertyInfo(Variant::DICTIONARY, "libraries"), "_standin_set_libraries", "_standin_get_libraries");
	ADD_SIGNAL(MethodInfo("animation_started", PropertyInfo(Variant::STRING_NAME, "anim_name")));
	ADD_SIGNAL(MethodInfo("animation_finished", PropertyInfo(Variant::STRING_NAME, "anim_name")));
}

AnimationMixer::~AnimationMixer() = default;

void AnimationMixer::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_INTERNAL_PROCESS:
			// The mode is checked again here, besides being used to switch the ticks on and off,
			// so a tick of the wrong kind moves nothing.
			if (active_ && callback_mode_process_ == ANIMATION_CALLBACK_MODE_PROCESS_IDLE) {
				_standin_process_animation(get_process_delta_time());
			}
			break;
		case NOTIFICATION_INTERNAL_PHYSICS_PROCESS:
			if (active_ && callback_mode_process_ == ANIMATION_CALLBACK_MODE_PROCESS_PHYSICS) {
				_standin_process_animation(get_physics_process_delta_time());
			}
			break;
		default:
			break;
	}
}

void AnimationMixer::_standin_set_process(bool p_process) {
	// Remembers the request itself, apart from the mode, so that a later change of mode knows
	// whether to move the ticks over. At most one of the two ticks is on, and in a mode that is
	// neither idle nor physics both stay off.
	processing_ = p_process;
	set_process_internal(p_process && callback_mode_process_ == ANIMATION_CALLBACK_MODE_PROCESS_IDLE);
	set_physics_process_internal(p_process && callback_mode_process_ == ANIMATION_CALLBACK_MODE_PROCESS_PHYSICS);
}

void AnimationMixer::set_active(bool p_active) {
	active_ = p_active;
}

void AnimationMixer::set_callback_mode_process(AnimationMixer::AnimationCallbackModeProcess p_mode) {
	callback_mode_process_ = p_mode;
	// Calling with true again turns the old mode's tick off and the new one's on. When nothing is
	// being processed there is nothing to move, and the next start reads the new mode.
	if (processing_) {
		_standin_set_process(true);
	}
}

void AnimationMixer::advance(double p_delta) {
	// Steps at once whatever active_ and the callback mode say; both are checked only for the
	// ticks.
	_standin_process_animation(p_delta);
}

Error AnimationMixer::add_animation_library(const StringName &p_name, const Ref<AnimationLibrary> &p_library) {
	if (p_library.is_null()) {
		standin::log_engine_error("Condition \"p_animation_library.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}
	if (!is_valid_library_name(p_name)) {
		standin::log_engine_error("Invalid animation name: " + standin::utf8(p_name) + ".");
		return ERR_INVALID_PARAMETER;
	}
	// One pass looks for both kinds of duplicate: the name already taken, and the same library
	// stored under another name. Either one leaves the list as it was.
	for (const auto &entry : libraries_) {
		if (entry.first == p_name) {
			standin::log_engine_error("Can't add animation library twice with name: " + standin::utf8(p_name));
			return ERR_ALREADY_EXISTS;
		}
		if (entry.second == p_library) {
			standin::log_engine_error("Can't add animation library twice (adding as '" + standin::utf8(p_name) +
					"', exists as '" + standin::utf8(entry.first) + "'.");
			return ERR_ALREADY_EXISTS;
		}
	}
	libraries_.emplace_back(p_name, p_library);
	return OK;
}

void AnimationMixer::remove_animation_library(const StringName &p_name) {
	auto it = std::find_if(libraries_.begin(), libraries_.end(), [&](const auto &p_entry) { return p_entry.first == p_name; });
	if (it == libraries_.end()) {
		standin::log_engine_error("Condition \"at_pos == -1\" is true.");
		return;
	}
	// A player in the middle of an animation from this library holds its own reference in
	// current_, so it plays on.
	libraries_.erase(it);
}

bool AnimationMixer::has_animation_library(const StringName &p_name) const {
	return std::any_of(libraries_.begin(), libraries_.end(), [&](const auto &p_entry) { return p_entry.first == p_name; });
}

Ref<AnimationLibrary> AnimationMixer::get_animation_library(const StringName &p_name) const {
	for (const auto &entry : libraries_) {
		if (entry.first == p_name) {
			return entry.second;
		}
	}
	standin::log_engine_error("Condition \"!has_animation_library(p_name)\" is true. Returning: Ref<AnimationLibrary>()");
	return Ref<AnimationLibrary>();
}

bool AnimationMixer::has_animation(const StringName &p_name) const {
	const auto [library, name] = split_animation_name(p_name);
	for (const auto &entry : libraries_) {
		if (entry.first == library) {
			// Library names are unique, so the first match settles the answer, even when it is no.
			return entry.second->has_animation(name);
		}
	}
	return false;
}

Ref<Animation> AnimationMixer::get_animation(const StringName &p_name) const {
	// Checked first so that a miss logs one error about the animation, and so that the library
	// lookup below is known to succeed and can be dereferenced.
	if (!has_animation(p_name)) {
		standin::log_engine_error("Animation not found: \"" + standin::utf8(p_name) + "\".");
		return Ref<Animation>();
	}
	const auto [library, name] = split_animation_name(p_name);
	return get_animation_library(library)->get_animation(name);
}

void AnimationMixer::_standin_set_libraries(const Dictionary &p_libraries) {
	// Replaces the whole set. Each entry goes through the usual checks, so a refused one is logged
	// and left out while the rest are still added.
	libraries_.clear();
	const Array keys = p_libraries.keys();
	for (int64_t i = 0; i < keys.size(); ++i) {
		add_animation_library(StringName(keys[i]), Ref<AnimationLibrary>(p_libraries[keys[i]]));
	}
}

Dictionary AnimationMixer::_standin_get_libraries() const {
	// Builds a new dictionary on each call, so adding keys to the result doesn't add libraries to
	// the mixer.
	Dictionary libraries;
	for (const auto &entry : libraries_) {
		libraries[entry.first] = entry.second;
	}
	return libraries;
}

} // namespace godot
