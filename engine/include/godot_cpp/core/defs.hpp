#pragma once

#include <cstdint>
#include <cstddef>

#ifndef GDE_EXPORT
#define GDE_EXPORT __attribute__((visibility("default")))
#endif

namespace godot {

using real_t = float;

constexpr double Math_PI = 3.1415926535897932384626433833;
constexpr double Math_TAU = 6.2831853071795864769252867666;
constexpr float CMP_EPSILON = 0.00001f;

} // namespace godot
