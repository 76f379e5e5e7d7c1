#pragma once

#include <cstddef>
#include <cstdint>

#ifndef GDE_EXPORT
#define GDE_EXPORT __attribute__((visibility("default")))
#endif

namespace godot {

// Single precision, as the engine's default builds.
typedef float real_t;

} // namespace godot

// Also outside the namespace, as the bindings keep it.
using real_t = godot::real_t;
