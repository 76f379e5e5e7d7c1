#pragma once

#include <godot_cpp/classes/resource.hpp>

namespace godot {

// One animation of an AnimationPlayer: how long it lasts and whether it
// loops. The headless engine keeps no tracks, so playing one changes nothing
// but the player's position in it.
class Animation : public Resource {
	GDCLASS(Animation, Resource)

public:
	enum LoopMode {
		LOOP_NONE = 0,
		LOOP_LINEAR = 1,
		LOOP_PINGPONG = 2,
	};

private:
	float length_ = 1.0f;
	LoopMode loop_mode_ = LOOP_NONE;

protected:
	static void _bind_methods();

public:
	~Animation() override;

	// Seconds; the engine's lower bound is 0.001.
	void set_length(float p_time_sec);
	float get_length() const { return length_; }
	void set_loop_mode(Animation::LoopMode p_loop_mode) { loop_mode_ = p_loop_mode; }
	Animation::LoopMode get_loop_mode() const { return loop_mode_; }
};

} // namespace godot
