#pragma once

#include <godot_cpp/variant/color.hpp>

// Label and chat colours, with channels on a 0 to 255 scale and alpha 1.
struct GDColours {
	static inline const godot::Color RED{ 255, 0, 0, 1 };
	static inline const godot::Color GREEN{ 0, 255, 0, 1 };
	static inline const godot::Color BLUE{ 0, 0, 255, 1 };
	static inline const godot::Color WHITE{ 255, 255, 255, 1 };
};
