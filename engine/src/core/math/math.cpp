/*
 * Builds, combines and takes apart 3x3 rotation and scale matrices, and rotates and interpolates
 * vectors with them. A Basis is stored by rows while its axes are its columns, so work on axes
 * goes through get_column and set_columns. set_euler and get_euler convert in opposite directions,
 * and get_euler_normalized strips the scale first. Singular matrices and unusable directions are
 * logged, then leave the basis unchanged or yield a default one.
 */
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

// Turns the direction by a share of the angle while the length changes linearly. From length 2 to
// 4 at weight 0.5 the result should be 3 long, so the turned vector, still 2 long, is multiplied
// by 3 / 2.
Vector3 Vector3::slerp(const Vector3 &p_to, real_t p_weight) const {
	const real_t from_length_sq = length_squared();
	const real_t to_length_sq = p_to.length_squared();
	if (from_length_sq == 0.0f || to_length_sq == 0.0f) {
		return lerp(p_to, p_weight);
	}
	Vector3 axis = cross(p_to);
	const real_t axis_length_sq = axis.length_squared();
	// Parallel or opposite vectors have no cross product to serve as the axis, and normalizing it
	// would divide by zero.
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

// The axis must have unit length, or the result is not a pure rotation. For axis (0, 0, 1) and 90
// degrees, pair is 0 and single is 1, so rows[0][1] is -1 and rows[1][0] is 1, which turns X into
// Y.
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

void Basis::invert() {
	// The column order carries the sign: cofactor(1, 2, 2, 0) is already the negated minor, so no
	// separate minus is needed.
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

namespace godot {

namespace {

bool approx_equal(real_t p_a, real_t p_b) {
	// Catches equal infinities, whose difference is NaN and would fail the test below.
	if (p_a == p_b) {
		return true;
	}
	// The tolerance scales with p_a alone: 1000 allows 1000 * CMP_EPSILON, while 0.5 gets the
	// floor of CMP_EPSILON.
	real_t tolerance = CMP_EPSILON * std::abs(p_a);
	if (tolerance < CMP_EPSILON) {
		tolerance = CMP_EPSILON;
	}
	return std::abs(p_a - p_b) < tolerance;
}

} // namespace

bool Vector3::is_equal_approx(const Vector3 &p_v) const {
	return approx_equal(x, p_v.x) && approx_equal(y, p_v.y) && approx_equal(z, p_v.z);
}

// The rightmost factor acts first on a vector, so YXZ turns about Z, then X, then Y.
void Basis::set_euler(const Vector3 &p_euler, EulerOrder p_order) {
	real_t c = std::cos(p_euler.x);
	real_t s = std::sin(p_euler.x);
	const Basis xmat(1, 0, 0, 0, c, -s, 0, s, c);

	c = std::cos(p_euler.y);
	s = std::sin(p_euler.y);
	const Basis ymat(c, 0, s, 0, 1, 0, -s, 0, c);

	c = std::cos(p_euler.z);
	s = std::sin(p_euler.z);
	const Basis zmat(c, -s, 0, s, c, 0, 0, 0, 1);

	switch (p_order) {
		// Grouped from the right, unlike the other orders; regrouping gives the same matrix on
		// paper but can round differently.
		case EULER_ORDER_XYZ:
			*this = xmat * (ymat * zmat);
			break;
		case EULER_ORDER_XZY:
			*this = xmat * zmat * ymat;
			break;
		case EULER_ORDER_YXZ:
			*this = ymat * xmat * zmat;
			break;
		case EULER_ORDER_YZX:
			*this = ymat * zmat * xmat;
			break;
		case EULER_ORDER_ZXY:
			*this = zmat * xmat * ymat;
			break;
		case EULER_ORDER_ZYX:
			*this = zmat * ymat * xmat;
			break;
		default:
			standin::log_engine_error("Invalid Euler order parameter.");
			break;
	}
}

Vector3 Basis::get_euler(EulerOrder p_order) const {
	if (p_order != EULER_ORDER_YXZ) {
		standin::log_engine_error("The headless engine reads Euler angles in the order YXZ only.");
		return Vector3();
	}
	// Angles within this margin of the poles are taken as the pole.
	const real_t epsilon = 0.00000025f;
	// For YXZ the matrix is
	//   cy*cz+sy*sx*sz    cz*sy*sx-cy*sz    cx*sy
	//   cx*sz             cx*cz             -sx
	//   cy*sx*sz-cz*sy    cy*cz*sx+sy*sz    cy*cx
	Vector3 euler;
	// This cell is -sin(x). Between the poles it stays within the domain of asin, and cos(x) is
	// positive and cancels out of the atan2 ratios.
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
			// At x = 90 degrees only y - z can be read, as rows[0][1] is sin(y - z) and rows[0][0]
			// is cos(y - z). Y takes all of it.
			euler.x = static_cast<real_t>(Math_PI) * 0.5f;
			euler.y = std::atan2(rows[0][1], rows[0][0]);
			euler.z = 0;
		}
	} else {
		// At -90 degrees the same cells hold -sin(y + z) and cos(y + z), hence the outer minus.
		euler.x = -static_cast<real_t>(Math_PI) * 0.5f;
		euler.y = -std::atan2(rows[0][1], rows[0][0]);
		euler.z = 0;
	}
	return euler;
}

Vector3 Basis::get_euler_normalized(EulerOrder p_order) const {
	Basis m = orthonormalized();
	if (m.determinant() < 0) {
		// A proper rotation, which Euler angles can describe.
		m.scale(Vector3(-1, -1, -1));
	}
	return m.get_euler(p_order);
}

void Basis::set_euler_scale(const Vector3 &p_euler, const Vector3 &p_scale, EulerOrder p_order) {
	*this = from_euler(p_euler, p_order) * from_scale(p_scale);
}

// Scales the rows, along the parent's axes; scale_local multiplies from the right and scales the
// columns, the basis's own axes.
void Basis::scale(const Vector3 &p_scale) {
	rows[0] *= p_scale.x;
	rows[1] *= p_scale.y;
	rows[2] *= p_scale.z;
}

Basis Basis::scaled(const Vector3 &p_scale) const {
	Basis m = *this;
	m.scale(p_scale);
	return m;
}

void Basis::scale_local(const Vector3 &p_scale) {
	*this = scaled_local(p_scale);
}

Basis Basis::scaled_local(const Vector3 &p_scale) const {
	return *this * from_scale(p_scale);
}

Basis Basis::from_scale(const Vector3 &p_scale) {
	return Basis(p_scale.x, 0, 0, 0, p_scale.y, 0, 0, 0, p_scale.z);
}

// Column lengths carry no sign, so a negative determinant flips all three: a scale of (-1, 1, 1)
// reads back as (-1, -1, -1). A zero determinant gives a zero vector.
Vector3 Basis::get_scale() const {
	const real_t det = determinant();
	const real_t sign = det == 0 ? 0.0f : (det < 0 ? -1.0f : 1.0f);
	return Vector3(get_column(0).length(), get_column(1).length(), get_column(2).length()) * sign;
}

real_t Basis::determinant() const {
	return rows[0][0] * (rows[1][1] * rows[2][2] - rows[2][1] * rows[1][2]) -
			rows[1][0] * (rows[0][1] * rows[2][2] - rows[2][1] * rows[0][2]) +
			rows[2][0] * (rows[0][1] * rows[1][2] - rows[1][1] * rows[0][2]);
}

Basis Basis::transposed() const {
	return Basis(rows[0][0], rows[1][0], rows[2][0], rows[0][1], rows[1][1], rows[2][1], rows[0][2], rows[1][2],
			rows[2][2]);
}

void Basis::orthonormalize() {
	if (determinant() == 0) {
		standin::log_engine_error("Condition \"determinant() == 0\" is true.");
		return;
	}
	Vector3 x = get_column(0);
	Vector3 y = get_column(1);
	Vector3 z = get_column(2);
	// Gram-Schmidt: X keeps its direction, Y loses its part along X, and Z its parts along both.
	// The order matters, as each projection needs the earlier axes at unit length. Y (1, 1, 0)
	// against X (1, 0, 0) becomes (0, 1, 0).
	x = x.normalized();
	y = y - x * x.dot(y);
	y = y.normalized();
	z = z - x * x.dot(z) - y * y.dot(z);
	z = z.normalized();
	set_columns(x, y, z);
}

Basis Basis::orthonormalized() const {
	Basis b = *this;
	b.orthonormalize();
	return b;
}

Basis Basis::looking_at(const Vector3 &p_target, const Vector3 &p_up, bool p_use_model_front) {
	if (p_target.is_zero_approx()) {
		standin::log_engine_error("The target vector can't be zero.");
		return Basis();
	}
	if (p_up.is_zero_approx()) {
		standin::log_engine_error("The up vector can't be zero.");
		return Basis();
	}
	Vector3 v_z = p_target.normalized();
	// Z points away from the target unless the model front is asked for. Target (0, 0, -1) with up
	// (0, 1, 0) gives Z (0, 0, 1) and X (1, 0, 0), the identity.
	if (!p_use_model_front) {
		v_z = -v_z;
	}
	Vector3 v_x = p_up.cross(v_z);
	if (v_x.is_zero_approx()) {
		standin::log_engine_error("The target vector and up vector can't be parallel to each other.");
		return Basis();
	}
	v_x = v_x.normalized();
	// Needs no normalizing, as v_z and v_x are perpendicular unit vectors.
	const Vector3 v_y = v_z.cross(v_x);
	Basis basis;
	basis.set_columns(v_x, v_y, v_z);
	return basis;
}

} // namespace godot
