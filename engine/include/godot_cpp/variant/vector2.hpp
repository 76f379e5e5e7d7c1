/*
 * Two-component vector arithmetic in real_t: the plain operators return new values, the compound
 * ones change the vector in place. Equality is exact, so two results that differ only by rounding
 * compare unequal.
 */
#pragma once

#include <godot_cpp/core/defs.hpp>

#include <cmath>

namespace godot {

struct Vector2 {
	real_t x = 0;
	real_t y = 0;

	Vector2() {}
	Vector2(real_t p_x, real_t p_y) :
			x(p_x), y(p_y) {}

	real_t length() const { return std::sqrt(x * x + y * y); }
	// Avoids the square root, which is enough for comparing lengths.
	real_t length_squared() const { return x * x + y * y; }
	Vector2 normalized() const {
		real_t l = length_squared();
		// A zero vector has no direction, and dividing by its length would give NaN, so zero is
		// returned.
		if (l == 0) {
			return Vector2();
		}
		l = std::sqrt(l);
		return Vector2(x / l, y / l);
	}
	real_t dot(const Vector2 &p_other) const { return x * p_other.x + y * p_other.y; }
	real_t distance_to(const Vector2 &p_other) const { return (*this - p_other).length(); }
	// Radians from the positive x axis, between -pi and pi: (0, 1) gives pi / 2.
	real_t angle() const { return std::atan2(y, x); }

	Vector2 operator+(const Vector2 &p_v) const { return Vector2(x + p_v.x, y + p_v.y); }
	Vector2 operator-(const Vector2 &p_v) const { return Vector2(x - p_v.x, y - p_v.y); }
	Vector2 operator-() const { return Vector2(-x, -y); }
	Vector2 operator*(real_t p_s) const { return Vector2(x * p_s, y * p_s); }
	Vector2 operator/(real_t p_s) const { return Vector2(x / p_s, y / p_s); }
	Vector2 &operator+=(const Vector2 &p_v) { x += p_v.x; y += p_v.y; return *this; }
	Vector2 &operator-=(const Vector2 &p_v) { x -= p_v.x; y -= p_v.y; return *this; }
	Vector2 &operator*=(real_t p_s) { x *= p_s; y *= p_s; return *this; }
	bool operator==(const Vector2 &p_v) const { return x == p_v.x && y == p_v.y; }
	bool operator!=(const Vector2 &p_v) const { return !(*this == p_v); }
};

inline Vector2 operator*(real_t p_s, const Vector2 &p_v) { return p_v * p_s; }

} // namespace godot
