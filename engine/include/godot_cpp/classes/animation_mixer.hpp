#pragma once

#include <godot_cpp/classes/animation.hpp>
#include <godot_cpp/classes/animation_library.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <utility>
#include <vector>

namespace godot {

// Base of the animation nodes: holds the animation libraries and advances its
// animations in the frame its callback mode names (the process frame by
// default). An animation is known as "name" in the library named "" and as
// "library/name" in any other.
class AnimationMixer : public Node {
	GDCLASS(AnimationMixer, Node)

public:
	enum AnimationCallbackModeProcess {
		ANIMATION_CALLBACK_MODE_PROCESS_PHYSICS = 0,
		ANIMATION_CALLBACK_MODE_PROCESS_IDLE = 1,
		ANIMATION_CALLBACK_MODE_PROCESS_MANUAL = 2,
	};

private:
	std::vector<std::pair<StringName, Ref<AnimationLibrary>>> libraries_; // in the order added
	AnimationCallbackModeProcess callback_mode_process_ = ANIMATION_CALLBACK_MODE_PROCESS_IDLE;
	bool active_ = true;
	bool processing_ = false;

	// The "libraries" property of scene files: library names to libraries.
	void _standin_set_libraries(const Dictionary &p_libraries);
	Dictionary _standin_get_libraries() const;

protected:
	static void _bind_methods();
	void _notification(int p_what);

	// Asks for frame callbacks in the callback mode's frame (stand-in detail).
	void _standin_set_process(bool p_process);
	// One step of the animations by p_delta seconds (stand-in detail).
	virtual void _standin_process_animation(double /*p_delta*/) {}

public:
	~AnimationMixer() override;

	Error add_animation_library(const StringName &p_name, const Ref<AnimationLibrary> &p_library);
	void remove_animation_library(const StringName &p_name);
	bool has_animation_library(const StringName &p_name) const;
	Ref<AnimationLibrary> get_animation_library(const StringName &p_name) const;

	bool has_animation(const StringName &p_name) const;
	// Null, with an error, when there is no such animation.
	Ref<Animation> get_animation(const StringName &p_name) const;

	void set_active(bool p_active);
	bool is_active() const { return active_; }
	void set_callback_mode_process(AnimationMixer::AnimationCallbackModeProcess p_mode);
	AnimationMixer::AnimationCallbackModeProcess get_callback_mode_process() const { return callback_mode_process_; }
	// Steps the animations by hand (whatever the callback mode).
	void advance(double p_delta);
};

} // namespace godot
