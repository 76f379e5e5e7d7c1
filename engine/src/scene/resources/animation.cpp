/*
 * Exposes an animation's length and loop mode as properties and keeps the length at or above a
 * fixed minimum.
 */
#include <godot_cpp/classes/animation.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <algorithm>

namespace godot {

namespace {

// The engine's shortest animation, in seconds.
constexpr float MIN_LENGTH = 0.001f;

} // namespace

void Animation::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_length", "time_sec"), &Animation::set_length);
	ClassDB::bind_method(D_METHOD("get_length"), &Animation::get_length);
	ClassDB::bind_method(D_METHOD("set_loop_mode", "loop_mode"), &Animation::set_loop_mode);
	ClassDB::bind_method(D_METHOD("get_loop_mode"), &Animation::get_loop_mode);
	// The accessors are named by string here, so the names must match the methods bound above.
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "length"), "set_length", "get_length");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "loop_mode"), "set_loop_mode", "get_loop_mode");
}

Animation::~Animation() = default;

void Animation::set_length(float p_time_sec) {
	// 0 or a negative time becomes 0.001, while 2.5 is kept.
	length_ = std::max(p_time_sec, MIN_LENGTH);
}

} // namespace godot
