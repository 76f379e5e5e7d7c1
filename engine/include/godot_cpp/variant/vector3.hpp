#pragma once

#include <godot_cpp/core/defs.hpp>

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

	constexpr Vector3() = default;
	constexpr Vector3(real_t p_x, real_t p_y, real_t p_z) :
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
	real_t distance_to(const Vector3 &p_v) const { return (p_v - *this).length(); }
	real_t distance_squared_to(const Vector3 &p_v) const { return (p_v - *this).length_squared(); }
	bool is_zero_approx() const {
		return std::abs(x) < CMP_EPSILON && std::abs(y) < CMP_EPSILON && std::abs(z) < CMP_EPSILON;
	}

	constexpr Vector3 operator+(const Vector3 &p_v) const { return Vector3(x + p_v.x, y + p_v.y, z + p_v.z); }
	constexpr Vector3 operator-(const Vector3 &p_v) const { return Vector3(x - p_v.x, y - p_v.y, z - p_v.z); }
	constexpr Vector3 operator-() const { return Vector3(-x, -y, -z); }
	constexpr Vector3 operator*(const Vector3 &p_v) const { return Vector3(x * p_v.x, y * p_v.y, z * p_v.z); }
	constexpr Vector3 operator*(real_t p_s) const { return Vector3(x * p_s, y * p_s, z * p_s); }
	constexpr Vector3 operator/(real_t p_s) const { return Vector3(x / p_s, y / p_s, z / p_s); }
	Vector3 &operator+=(const Vector3 &p_v) { x += p_v.x; y += p_v.y; z += p_v.z; return *this; }
	Vector3 &operator-=(const Vector3 &p_v) { x -= p_v.x; y -= p_v.y; z -= p_v.z; return *this; }
	Vector3 &operator*=(real_t p_s) { x *= p_s; y *= p_s; z *= p_s; return *this; }
	Vector3 &operator/=(real_t p_s) { x /= p_s; y /= p_s; z /= p_s; return *this; }
	constexpr bool operator==(const Vector3 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
	constexpr bool operator!=(const Vector3 &p_v) const { return !(*this == p_v); }
};

constexpr Vector3 operator*(real_t p_s, const Vector3 &p_v) { return p_v * p_s; }

} // namespace godot
