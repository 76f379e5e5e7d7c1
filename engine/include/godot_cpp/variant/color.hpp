#pragma once

namespace godot {

// A colour with float channels. Channels are stored as given, without
// clamping.
struct Color {
	float r = 0;
	float g = 0;
	float b = 0;
	float a = 1;

	Color() {}
	Color(float p_r, float p_g, float p_b, float p_a = 1.0f) :
			r(p_r), g(p_g), b(p_b), a(p_a) {}

	bool operator==(const Color &p_c) const { return r == p_c.r && g == p_c.g && b == p_c.b && a == p_c.a; }
	bool operator!=(const Color &p_c) const { return !(*this == p_c); }
};

} // namespace godot
