#pragma once

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

// A 3x3 matrix of rows; the columns are the basis vectors. Single precision
// throughout, as the engine builds with real_t = float.
struct Basis {
	Vector3 rows[3] = { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1) };

	Basis() {}
	Basis(real_t p_xx, real_t p_xy, real_t p_xz, real_t p_yx, real_t p_yy, real_t p_yz, real_t p_zx,
			real_t p_zy, real_t p_zz) :
			rows{ Vector3(p_xx, p_xy, p_xz), Vector3(p_yx, p_yy, p_yz), Vector3(p_zx, p_zy, p_zz) } {}
	// The rotation about a normalised axis by an angle in radians.
	Basis(const Vector3 &p_axis, real_t p_angle) { set_axis_angle(p_axis, p_angle); }

	const Vector3 &operator[](int p_row) const { return rows[p_row]; }
	Vector3 &operator[](int p_row) { return rows[p_row]; }

	void set(real_t p_xx, real_t p_xy, real_t p_xz, real_t p_yx, real_t p_yy, real_t p_yz, real_t p_zx, real_t p_zy,
			real_t p_zz) {
		rows[0] = Vector3(p_xx, p_xy, p_xz);
		rows[1] = Vector3(p_yx, p_yy, p_yz);
		rows[2] = Vector3(p_zx, p_zy, p_zz);
	}
	void set_axis_angle(const Vector3 &p_axis, real_t p_angle);

	Vector3 get_column(int p_index) const { return Vector3(rows[0][p_index], rows[1][p_index], rows[2][p_index]); }
	void set_column(int p_index, const Vector3 &p_value) {
		rows[0][p_index] = p_value.x;
		rows[1][p_index] = p_value.y;
		rows[2][p_index] = p_value.z;
	}
	void set_columns(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z) {
		set_column(0, p_x);
		set_column(1, p_y);
		set_column(2, p_z);
	}

	// Euler angles in radians. The headless engine reads them back in the
	// default order, YXZ (yaw, then pitch, then roll), only; it builds a basis
	// from them in any order.
	Vector3 get_euler(EulerOrder p_order = EULER_ORDER_YXZ) const;
	// The angles of the rotation part, once scale and reflection are taken out.
	Vector3 get_euler_normalized(EulerOrder p_order = EULER_ORDER_YXZ) const;
	void set_euler(const Vector3 &p_euler, EulerOrder p_order = EULER_ORDER_YXZ);
	static Basis from_euler(const Vector3 &p_euler, EulerOrder p_order = EULER_ORDER_YXZ) {
		Basis b;
		b.set_euler(p_euler, p_order);
		return b;
	}
	// The rotation of these angles times the scale (scale applied first).
	void set_euler_scale(const Vector3 &p_euler, const Vector3 &p_scale, EulerOrder p_order = EULER_ORDER_YXZ);

	// Left-multiplies by the rotation: the rotation of the object, in the
	// parent's frame.
	Basis rotated(const Vector3 &p_axis, real_t p_angle) const { return Basis(p_axis, p_angle) * *this; }
	void rotate(const Vector3 &p_axis, real_t p_angle) { *this = rotated(p_axis, p_angle); }

	// Scales the rows (in the parent's frame: the scale is applied after this
	// basis); the local forms scale the columns.
	void scale(const Vector3 &p_scale);
	Basis scaled(const Vector3 &p_scale) const;
	void scale_local(const Vector3 &p_scale);
	Basis scaled_local(const Vector3 &p_scale) const;
	static Basis from_scale(const Vector3 &p_scale);
	// The lengths of the columns, negated when the basis reflects.
	Vector3 get_scale() const;

	real_t determinant() const;
	Basis transposed() const;
	// Gram-Schmidt on the columns, X first.
	void orthonormalize();
	Basis orthonormalized() const;

	// The basis whose -Z (or +Z with the model front) points at the target,
	// with Y as near the up vector as it can be.
	static Basis looking_at(const Vector3 &p_target, const Vector3 &p_up = Vector3(0, 1, 0), bool p_use_model_front = false);

	void invert();
	Basis inverse() const {
		Basis b = *this;
		b.invert();
		return b;
	}

	Vector3 xform(const Vector3 &p_vector) const {
		return Vector3(rows[0].dot(p_vector), rows[1].dot(p_vector), rows[2].dot(p_vector));
	}
	// The transpose's transform: for a rotation, its inverse.
	Vector3 xform_inv(const Vector3 &p_vector) const {
		return Vector3(tdotx(p_vector), tdoty(p_vector), tdotz(p_vector));
	}

	// Dot products of a vector with the columns.
	real_t tdotx(const Vector3 &p_v) const { return rows[0][0] * p_v[0] + rows[1][0] * p_v[1] + rows[2][0] * p_v[2]; }
	real_t tdoty(const Vector3 &p_v) const { return rows[0][1] * p_v[0] + rows[1][1] * p_v[1] + rows[2][1] * p_v[2]; }
	real_t tdotz(const Vector3 &p_v) const { return rows[0][2] * p_v[0] + rows[1][2] * p_v[1] + rows[2][2] * p_v[2]; }

	bool is_equal_approx(const Basis &p_basis) const {
		return rows[0].is_equal_approx(p_basis.rows[0]) && rows[1].is_equal_approx(p_basis.rows[1]) &&
				rows[2].is_equal_approx(p_basis.rows[2]);
	}

	Basis operator*(const Basis &p_m) const {
		return Basis(p_m.tdotx(rows[0]), p_m.tdoty(rows[0]), p_m.tdotz(rows[0]), p_m.tdotx(rows[1]), p_m.tdoty(rows[1]),
				p_m.tdotz(rows[1]), p_m.tdotx(rows[2]), p_m.tdoty(rows[2]), p_m.tdotz(rows[2]));
	}
	Basis &operator*=(const Basis &p_m) { return *this = *this * p_m; }

	bool operator==(const Basis &p_m) const { return rows[0] == p_m.rows[0] && rows[1] == p_m.rows[1] && rows[2] == p_m.rows[2]; }
	bool operator!=(const Basis &p_m) const { return !(*this == p_m); }
};

} // namespace godot
