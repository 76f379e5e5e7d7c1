#pragma once

#include <godot_cpp/classes/animation_mixer.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

// Plays one animation of its libraries at a time. Asking for the animation
// that is playing lets it go on; asking for another starts that one from its
// start. A looping animation wraps round; one that does not loop stops at
// its end, emitting "animation_finished" with its name, and leaves the
// player stopped with no current animation. The first step after a play
// starts the animation without advancing it, as the engine's does.
class AnimationPlayer : public AnimationMixer {
	GDCLASS(AnimationPlayer, AnimationMixer)

	StringName assigned_;
	Ref<Animation> current_;
	double position_ = 0.0;
	double speed_ = 1.0;
	bool playing_ = false;
	bool started_ = false; // the next step only starts the animation
	String autoplay_;

protected:
	static void _bind_methods();
	void _notification(int p_what);
	void _standin_process_animation(double p_delta) override;

public:
	~AnimationPlayer() override;

	// p_name empty: the assigned animation. A negative p_custom_speed plays
	// backwards; p_custom_blend is accepted and ignored (no tracks to blend).
	void play(const StringName &p_name = StringName(), double p_custom_blend = -1, float p_custom_speed = 1.0,
			bool p_from_end = false);
	// Stops and goes back to the start (p_keep_state changes nothing here).
	void stop(bool p_keep_state = false);
	// Stops where the animation is; play() goes on from there.
	void pause();
	bool is_playing() const { return playing_; }

	// The playing animation's name; empty when none plays.
	String get_current_animation() const;
	// The last animation played, playing or not.
	String get_assigned_animation() const;
	double get_current_animation_position() const;
	double get_current_animation_length() const;

	// Played when the node is ready, outside the editor.
	void set_autoplay(const String &p_name) { autoplay_ = p_name; }
	String get_autoplay() const { return autoplay_; }
};

} // namespace godot
