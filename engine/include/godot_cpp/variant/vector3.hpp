#pragma once

#include <godot_cpp/core/math.hpp>

#include <cmath>

namespace godot {

struct Vector3 {
	enum Axis {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
	};

	real_t x = 0;
	real_t y = 0;
	real_t z = 0;

	Vector3() {}
	Vector3(real_t p_x, real_t p_y, real_t p_z) :
			x(p_x), y(p_y), z(p_z) {}

	real_t &operator[](int p_axis) { return p_axis == 0 ? x : (p_axis == 1 ? y : z); }
	const real_t &operator[](int p_axis) const { return p_axis == 0 ? x : (p_axis == 1 ? y : z); }

	real_t length() const { return std::sqrt(x * x + y * y + z * z); }
	real_t length_squared() const { return x * x + y * y + z * z; }
	Vector3 normalized() const {
		real_t l = length_squared();
		if (l == 0) {
			return Vector3();
		}
		l = std::sqrt(l);
		return Vector3(x / l, y / l, z / l);
	}
	real_t dot(const Vector3 &p_v) const { return x * p_v.x + y * p_v.y + z * p_v.z; }
	Vector3 cross(const Vector3 &p_v) const {
		return Vector3(y * p_v.z - z * p_v.y, z * p_v.x - x * p_v.z, x * p_v.y - y * p_v.x);
	}
	// Rotation about a normalised axis, through the rotation basis of that
	// axis and angle, as the engine computes it.
	Vector3 rotated(const Vector3 &p_axis, real_t p_angle) const;
	void rotate(const Vector3 &p_axis, real_t p_angle);
	real_t angle_to(const Vector3 &p_to) const { return std::atan2(cross(p_to).length(), dot(p_to)); }
	Vector3 lerp(const Vector3 &p_to, real_t p_weight) const {
		return Vector3(x + p_weight * (p_to.x - x), y + p_weight * (p_to.y - y), z + p_weight * (p_to.z - z));
	}
	// Spherical interpolation about the origin: the direction turns by the
	// weight's share of the angle between the two vectors while the length
	// goes linearly from one to the other. Zero or collinear vectors fall back
	// to lerp.
	Vector3 slerp(const Vector3 &p_to, real_t p_weight) const;
	real_t distance_to(const Vector3 &p_v) const { return (p_v - *this).length(); }
	real_t distance_squared_to(const Vector3 &p_v) const { return (p_v - *this).length_squared(); }
	// Each component equal within the engine's relative tolerance.
	bool is_equal_approx(const Vector3 &p_v) const;
	bool is_finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
	// The part of this vector along the plane of a normalised normal.
	Vector3 slide(const Vector3 &p_normal) const { return *this - p_normal * dot(p_normal); }
	bool is_zero_approx() const {
		return std::abs(x) < CMP_EPSILON && std::abs(y) < CMP_EPSILON && std::abs(z) < CMP_EPSILON;
	}

	Vector3 operator+(const Vector3 &p_v) const { return Vector3(x + p_v.x, y + p_v.y, z + p_v.z); }
	Vector3 operator-(const Vector3 &p_v) const { return Vector3(x - p_v.x, y - p_v.y, z - p_v.z); }
	Vector3 operator-() const { return Vector3(-x, -y, -z); }
	Vector3 operator*(const Vector3 &p_v) const { return Vector3(x * p_v.x, y * p_v.y, z * p_v.z); }
	Vector3 operator*(real_t p_s) const { return Vector3(x * p_s, y * p_s, z * p_s); }
	Vector3 operator/(real_t p_s) const { return Vector3(x / p_s, y / p_s, z / p_s); }
	Vector3 &operator+=(const Vector3 &p_v) { x += p_v.x; y += p_v.y; z += p_v.z; return *this; }
	Vector3 &operator-=(const Vector3 &p_v) { x -= p_v.x; y -= p_v.y; z -= p_v.z; return *this; }
	Vector3 &operator*=(real_t p_s) { x *= p_s; y *= p_s; z *= p_s; return *this; }
	Vector3 &operator/=(real_t p_s) { x /= p_s; y /= p_s; z /= p_s; return *this; }
	bool operator==(const Vector3 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
	bool operator!=(const Vector3 &p_v) const { return !(*this == p_v); }
};

inline Vector3 operator*(real_t p_s, const Vector3 &p_v) { return p_v * p_s; }

} // namespace godot
