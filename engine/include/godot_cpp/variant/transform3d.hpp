/*
 * Maps points from one frame to its parent by a linear part followed by a translation; products
 * and inverses keep that form.
 */
#pragma once

#include <godot_cpp/variant/basis.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

// A basis and an origin: the placement of a 3D node in its parent's frame.
struct Transform3D {
	Basis basis;
	Vector3 origin;

	Transform3D() {}
	Transform3D(const Basis &p_basis, const Vector3 &p_origin = Vector3()) :
			basis(p_basis), origin(p_origin) {}

	Vector3 xform(const Vector3 &p_vector) const {
		return Vector3(basis[0].dot(p_vector) + origin.x, basis[1].dot(p_vector) + origin.y,
				basis[2].dot(p_vector) + origin.z);
	}

	void affine_invert() {
		basis.invert();
		// From y = B * x + o follows x = inv(B) * y - inv(B) * o, so the basis must already be
		// inverted here.
		origin = basis.xform(-origin);
	}
	Transform3D affine_inverse() const {
		Transform3D t = *this;
		t.affine_invert();
		return t;
	}

	Transform3D operator*(const Transform3D &p_t) const {
		Transform3D t = *this;
		// The right operand applies first: a * b takes v to a.xform(b.xform(v)), up to rounding.
		t.origin = xform(p_t.origin);
		t.basis *= p_t.basis;
		return t;
	}

	bool operator==(const Transform3D &p_t) const { return basis == p_t.basis && origin == p_t.origin; }
	bool operator!=(const Transform3D &p_t) const { return !(*this == p_t); }
};

} // namespace godot
