/*
 * Keeps a library's animations as a list of name and animation pairs, searched from the front on
 * each lookup, and exposes them to scripts. Setting the _data property empties the list and passes
 * each key through add_animation, so stored data meets the same checks as a script call. Names
 * stay unique because add_animation swaps the animation of an existing entry instead of adding a
 * second one.
 */
#include <godot_cpp/classes/animation_library.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include <algorithm>
#include <string>

namespace godot {

namespace {

bool is_valid_animation_name(const StringName &p_name) {
	// "walk" passes; an empty name is refused, and so is "lib/walk", because '/', ':', ',' and '['
	// may not appear anywhere in it.
	const std::string &name = standin::utf8(p_name);
	return !name.empty() && name.find_first_of("/:,[") == std::string::npos;
}

} // namespace

void AnimationLibrary::_bind_methods() {
	ClassDB::bind_method(D_METHOD("add_animation", "name", "animation"), &AnimationLibrary::add_animation);
	ClassDB::bind_method(D_METHOD("remove_animation", "name"), &AnimationLibrary::remove_animation);
	ClassDB::bind_method(D_METHOD("has_animation", "name"), &AnimationLibrary::has_animation);
	ClassDB::bind_method(D_METHOD("get_animation", "name"), &AnimationLibrary::get_animation);
	ClassDB::bind_method(D_METHOD("_set_data", "data"), &AnimationLibrary::_set_data);
	ClassDB::bind_method(D_METHOD("_get_data"), &AnimationLibrary::_get_data);
	ADD_PROPERTY(PropertyInfo(Variant::DICTIONARY, "_data"), "_set_data", "_get_data");
}

AnimationLibrary::~AnimationLibrary() = default;

Error AnimationLibrary::add_animation(const StringName &p_name, const Ref<Animation> &p_animation) {
	if (!is_valid_animation_name(p_name)) {
		standin::log_engine_error("Invalid animation name: '" + standin::utf8(p_name) + "'.");
		return ERR_INVALID_PARAMETER;
	}
	if (p_animation.is_null()) {
		standin::log_engine_error("Condition \"p_animation.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}
	// A known name keeps its place in the list, so replacing an animation does not change the
	// order that _get_data writes.
	for (auto &entry : animations_) {
		if (entry.first == p_name) {
			entry.second = p_animation;
			return OK;
		}
	}
	animations_.emplace_back(p_name, p_animation);
	return OK;
}

void AnimationLibrary::remove_animation(const StringName &p_name) {
	auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto &p_entry) { return p_entry.first == p_name; });
	if (it == animations_.end()) {
		standin::log_engine_error("Animation not found: " + standin::utf8(p_name) + ".");
		return;
	}
	animations_.erase(it);
}

bool AnimationLibrary::has_animation(const StringName &p_name) const {
	return std::any_of(animations_.begin(), animations_.end(), [&](const auto &p_entry) { return p_entry.first == p_name; });
}

Ref<Animation> AnimationLibrary::get_animation(const StringName &p_name) const {
	for (const auto &entry : animations_) {
		if (entry.first == p_name) {
			return entry.second;
		}
	}
	// A miss is logged as an error, so code that merely wants to know whether a name is present
	// should ask has_animation, which stays silent.
	standin::log_engine_error("Animation not found: \"" + standin::utf8(p_name) + "\".");
	return Ref<Animation>();
}

void AnimationLibrary::_set_data(const Dictionary &p_data) {
	// Entries that add_animation refuses are logged there and skipped; the remaining ones still
	// load.
	animations_.clear();
	const Array keys = p_data.keys();
	for (int64_t i = 0; i < keys.size(); ++i) {
		add_animation(StringName(keys[i]), Ref<Animation>(p_data[keys[i]]));
	}
}

Dictionary AnimationLibrary::_get_data() const {
	Dictionary data;
	// A Dictionary keeps insertion order, so passing the result back to _set_data restores the
	// same list order.
	for (const auto &entry : animations_) {
		data[entry.first] = entry.second;
	}
	return data;
}

} // namespace godot
