#pragma once

#include <flatice_generated.h>

#include <godot_cpp/variant/vector3.hpp>

#include <cmath>

// What a peer may say about the world. The island is 120 units across and
// everything in a game stays on it or falls off its edge; a received
// position or velocity beyond WORLD_BOUND on any axis, or a heading beyond
// HEADING_BOUND radians, is dropped like a value that is not a number. Far
// beyond anything a game reaches, near enough that arithmetic on floats
// keeps its precision.
namespace world_bounds {

inline constexpr float WORLD_BOUND = 10000.0f;
inline constexpr float HEADING_BOUND = 1000.0f;

// Finite and within the bound; false for NaN and infinity.
inline bool is_within(float p_value, float p_bound) {
	return std::fabs(p_value) <= p_bound;
}

inline bool is_in_world(float p_x, float p_y, float p_z) {
	return is_within(p_x, WORLD_BOUND) && is_within(p_y, WORLD_BOUND) && is_within(p_z, WORLD_BOUND);
}

inline bool is_in_world(const godot::Vector3 &p_vector) {
	return is_in_world(p_vector.x, p_vector.y, p_vector.z);
}

inline bool is_in_world(const flatice::Vector3 &p_vector) {
	return is_in_world(p_vector.x(), p_vector.y(), p_vector.z());
}

inline bool is_heading(float p_radians) {
	return is_within(p_radians, HEADING_BOUND);
}

} // namespace world_bounds
