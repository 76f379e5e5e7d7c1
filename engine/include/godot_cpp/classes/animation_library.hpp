#pragma once

#include <godot_cpp/classes/animation.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <utility>
#include <vector>

namespace godot {

// Named animations, as an AnimationMixer takes them. A scene file gives them
// as the "_data" dictionary of names and Animation resources.
class AnimationLibrary : public Resource {
	GDCLASS(AnimationLibrary, Resource)

	std::vector<std::pair<StringName, Ref<Animation>>> animations_; // in the order added

	void _set_data(const Dictionary &p_data);
	Dictionary _get_data() const;

protected:
	static void _bind_methods();

public:
	~AnimationLibrary() override;

	// Adds or replaces; ERR_INVALID_PARAMETER for an invalid name (empty, or
	// holding one of , : / [) and for a null animation.
	Error add_animation(const StringName &p_name, const Ref<Animation> &p_animation);
	void remove_animation(const StringName &p_name);
	bool has_animation(const StringName &p_name) const;
	Ref<Animation> get_animation(const StringName &p_name) const;
};

} // namespace godot
