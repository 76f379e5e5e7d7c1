/*
 * Circle constants as double literals, plus a small single-precision tolerance.
 */
#pragma once

#include <godot_cpp/core/defs.hpp>

#define Math_PI 3.1415926535897932384626433833
#define Math_TAU 6.2831853071795864769252867666

#define CMP_EPSILON 0.00001f
