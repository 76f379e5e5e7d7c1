#include <godot_cpp/variant/basis.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include "core/io/engine_log.hpp"

#include <cmath>

// Vector and basis operations in single precision, with the engine's order of
// operations: the results must round as they do in the engine.

namespace godot {

Vector3 Vector3::rotated(const Vector3 &p_axis, real_t p_angle) const {
	Vector3 v = *this;
	v.rotate(p_axis, p_angle);
	return v;
}

void Vector3::rotate(const Vector3 &p_axis, real_t p_angle) {
	*this = Basis(p_axis, p_angle).xform(*this);
}

Vector3 Vector3::slerp(const Vector3 &p_to, real_t p_weight) const {
	const real_t from_length_sq = length_squared();
	const real_t to_length_sq = p_to.length_squared();
	if (from_length_sq == 0.0f || to_length_sq == 0.0f) {
		return lerp(p_to, p_weight);
	}
	Vector3 axis = cross(p_to);
	const real_t axis_length_sq = axis.length_squared();
	if (axis_length_sq == 0.0f) {
		return lerp(p_to, p_weight);
	}
	axis /= std::sqrt(axis_length_sq);
	const real_t from_length = std::sqrt(from_length_sq);
	const real_t to_length = std::sqrt(to_length_sq);
	const real_t result_length = from_length + p_weight * (to_length - from_length);
	const real_t angle = angle_to(p_to);
	return rotated(axis, angle * p_weight) * (result_length / from_length);
}

void Basis::set_axis_angle(const Vector3 &p_axis, real_t p_angle) {
	const Vector3 sq(p_axis.x * p_axis.x, p_axis.y * p_axis.y, p_axis.z * p_axis.z);
	const real_t c = std::cos(p_angle);
	rows[0][0] = sq.x + c * (1.0f - sq.x);
	rows[1][1] = sq.y + c * (1.0f - sq.y);
	rows[2][2] = sq.z + c * (1.0f - sq.z);

	const real_t s = std::sin(p_angle);
	const real_t t = 1 - c;

	real_t pair = p_axis.x * p_axis.y * t;
	real_t single = p_axis.z * s;
	rows[0][1] = pair - single;
	rows[1][0] = pair + single;

	pair = p_axis.x * p_axis.z * t;
	single = p_axis.y * s;
	rows[0][2] = pair + single;
	rows[2][0] = pair - single;

	pair = p_axis.y * p_axis.z * t;
	single = p_axis.x * s;
	rows[1][2] = pair - single;
	rows[2][1] = pair + single;
}

Vector3 Basis::get_euler() const {
	// Angles within this margin of the poles are taken as the pole.
	const real_t epsilon = 0.00000025f;
	// For YXZ the matrix is
	//   cy*cz+sy*sx*sz    cz*sy*sx-cy*sz    cx*sy
	//   cx*sz             cx*cz             -sx
	//   cy*sx*sz-cz*sy    cy*cz*sx+sy*sz    cy*cx
	Vector3 euler;
	const real_t m12 = rows[1][2];
	if (m12 < (1 - epsilon)) {
		if (m12 > -(1 - epsilon)) {
			if (rows[1][0] == 0 && rows[0][1] == 0 && rows[0][2] == 0 && rows[2][0] == 0 && rows[0][0] == 1) {
				// A pure rotation about X: the simplest form.
				euler.x = std::atan2(-m12, rows[1][1]);
				euler.y = 0;
				euler.z = 0;
			} else {
				euler.x = std::asin(-m12);
				euler.y = std::atan2(rows[0][2], rows[2][2]);
				euler.z = std::atan2(rows[1][0], rows[1][1]);
			}
		} else {
			euler.x = static_cast<real_t>(Math_PI) * 0.5f;
			euler.y = std::atan2(rows[0][1], rows[0][0]);
			euler.z = 0;
		}
	} else {
		euler.x = -static_cast<real_t>(Math_PI) * 0.5f;
		euler.y = -std::atan2(rows[0][1], rows[0][0]);
		euler.z = 0;
	}
	return euler;
}

Basis Basis::from_euler(const Vector3 &p_euler) {
	real_t c = std::cos(p_euler.x);
	real_t s = std::sin(p_euler.x);
	const Basis xmat(1, 0, 0, 0, c, -s, 0, s, c);

	c = std::cos(p_euler.y);
	s = std::sin(p_euler.y);
	const Basis ymat(c, 0, s, 0, 1, 0, -s, 0, c);

	c = std::cos(p_euler.z);
	s = std::sin(p_euler.z);
	const Basis zmat(c, -s, 0, s, c, 0, 0, 0, 1);

	return ymat * xmat * zmat;
}

void Basis::invert() {
	auto cofactor = [this](int p_r1, int p_c1, int p_r2, int p_c2) {
		return rows[p_r1][p_c1] * rows[p_r2][p_c2] - rows[p_r1][p_c2] * rows[p_r2][p_c1];
	};
	const real_t co[3] = { cofactor(1, 1, 2, 2), cofactor(1, 2, 2, 0), cofactor(1, 0, 2, 1) };
	const real_t det = rows[0][0] * co[0] + rows[0][1] * co[1] + rows[0][2] * co[2];
	if (det == 0) {
		standin::log_engine_error("Condition \"det == 0\" is true.");
		return;
	}
	const real_t s = 1.0f / det;
	set(co[0] * s, cofactor(0, 2, 2, 1) * s, cofactor(0, 1, 1, 2) * s, co[1] * s, cofactor(0, 0, 2, 2) * s,
			cofactor(0, 2, 1, 0) * s, co[2] * s, cofactor(0, 1, 2, 0) * s, cofactor(0, 0, 1, 1) * s);
}

} // namespace godot
