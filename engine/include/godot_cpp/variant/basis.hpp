#pragma once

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

	// Euler angles in the engine's default order, YXZ (yaw, then pitch, then
	// roll), in radians.
	Vector3 get_euler() const;
	static Basis from_euler(const Vector3 &p_euler);

	// Left-multiplies by the rotation: the rotation of the object, in the
	// parent's frame.
	Basis rotated(const Vector3 &p_axis, real_t p_angle) const { return Basis(p_axis, p_angle) * *this; }
	void rotate(const Vector3 &p_axis, real_t p_angle) { *this = rotated(p_axis, p_angle); }

	void invert();
	Basis inverse() const {
		Basis b = *this;
		b.invert();
		return b;
	}

	Vector3 xform(const Vector3 &p_vector) const {
		return Vector3(rows[0].dot(p_vector), rows[1].dot(p_vector), rows[2].dot(p_vector));
	}

	// Dot products of a vector with the columns.
	real_t tdotx(const Vector3 &p_v) const { return rows[0][0] * p_v[0] + rows[1][0] * p_v[1] + rows[2][0] * p_v[2]; }
	real_t tdoty(const Vector3 &p_v) const { return rows[0][1] * p_v[0] + rows[1][1] * p_v[1] + rows[2][1] * p_v[2]; }
	real_t tdotz(const Vector3 &p_v) const { return rows[0][2] * p_v[0] + rows[1][2] * p_v[1] + rows[2][2] * p_v[2]; }

	Basis operator*(const Basis &p_m) const {
		return Basis(p_m.tdotx(rows[0]), p_m.tdoty(rows[0]), p_m.tdotz(rows[0]), p_m.tdotx(rows[1]), p_m.tdoty(rows[1]),
				p_m.tdotz(rows[1]), p_m.tdotx(rows[2]), p_m.tdoty(rows[2]), p_m.tdotz(rows[2]));
	}
	Basis &operator*=(const Basis &p_m) { return *this = *this * p_m; }

	bool operator==(const Basis &p_m) const { return rows[0] == p_m.rows[0] && rows[1] == p_m.rows[1] && rows[2] == p_m.rows[2]; }
	bool operator!=(const Basis &p_m) const { return !(*this == p_m); }
};

} // namespace godot
