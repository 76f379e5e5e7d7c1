#pragma once

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

// A node placed in 3D space. Its transform is relative to the nearest parent
// when that parent is a Node3D, and to the world otherwise. Rotations as
// Euler angles use the engine's default order, YXZ.
class Node3D : public Node {
	GDCLASS(Node3D, Node)

	Transform3D transform_;

protected:
	static void _bind_methods();

public:
	~Node3D() override;

	void set_transform(const Transform3D &p_transform) { transform_ = p_transform; }
	Transform3D get_transform() const { return transform_; }
	void set_position(const Vector3 &p_position) { transform_.origin = p_position; }
	Vector3 get_position() const { return transform_.origin; }

	// The parent, when it is a Node3D.
	Node3D *get_parent_node_3d() const;

	// The world transform; only inside the tree (outside it the engine reports
	// an error and answers the identity).
	Transform3D get_global_transform() const;
	void set_global_transform(const Transform3D &p_transform);
	Vector3 get_global_position() const { return get_global_transform().origin; }
	void set_global_position(const Vector3 &p_position);
	Vector3 get_global_rotation() const { return get_global_transform().basis.get_euler(); }
	// Replaces the world basis with the rotation of these angles (dropping any
	// scale) and keeps the world position.
	void set_global_rotation(const Vector3 &p_euler_radians);

	// Turns the node about its parent's Y axis.
	void rotate_y(double p_angle);
};

} // namespace godot
