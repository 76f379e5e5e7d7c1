#pragma once

// The size of the window, which the host sets from the project's settings and
// a test changes as a rotation of the device or a resize of the window does.
// Library code never includes this.

#include <cstdint>

namespace godot {
class Viewport;
}

namespace standin {

// The engine's default window size (display/window/size/viewport_width and
// viewport_height).
constexpr int32_t DEFAULT_WINDOW_WIDTH = 1152;
constexpr int32_t DEFAULT_WINDOW_HEIGHT = 648;

// The viewport's visible rectangle becomes (0, 0, width, height); a change of
// size emits its "size_changed".
void set_window_size(godot::Viewport *p_viewport, int32_t p_width, int32_t p_height);

} // namespace standin
