#pragma once

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

// A node placed in 3D space. Its transform is relative to the nearest parent
// when that parent is a Node3D, and to the world otherwise. Rotations as
// Euler angles use the engine's default order, YXZ. As in the engine, the
// rotation and scale last set are kept as given (a rotation of 4 radians
// reads back as 4) until the transform itself is set.
class Node3D : public Node {
	GDCLASS(Node3D, Node)

	Transform3D transform_;
	// The world transform as last computed; dirty from a change of this
	// node's or an ancestor's transform until it is read again. A dirty node's
	// Node3D descendants are all dirty too.
	mutable Transform3D global_transform_;
	mutable bool global_dirty_ = true;
	mutable Vector3 rotation_;
	mutable Vector3 scale_ = Vector3(1, 1, 1);
	// The transform was set directly: rotation_ and scale_ are to be read
	// from its basis.
	mutable bool rotation_and_scale_dirty_ = false;
	bool visible_ = true;

	void update_rotation_and_scale() const;
	void propagate_transform_changed();
	void propagate_visibility_changed();

protected:
	static void _bind_methods();
	void _notification(int p_what);
	// Stand-in hook: this node's own transform was changed.
	virtual void _standin_local_transform_changed() {}
	// Stand-in hook: the world transform became dirty, by a change of this
	// node's or an ancestor's transform. While it stays dirty no further
	// change is told, so a reader who reads it again after this hears of
	// every change.
	virtual void _standin_global_transform_changed() {}

public:
	// Sent on entering and leaving the tree, and to the visible subtree
	// when the visibility changes inside the tree (with "visibility_changed").
	enum {
		NOTIFICATION_ENTER_WORLD = 41,
		NOTIFICATION_EXIT_WORLD = 42,
		NOTIFICATION_VISIBILITY_CHANGED = 43,
	};

	~Node3D() override;

	void set_transform(const Transform3D &p_transform);
	Transform3D get_transform() const { return transform_; }
	void set_position(const Vector3 &p_position);
	Vector3 get_position() const { return transform_.origin; }
	// Euler angles (YXZ) in the parent's frame; the scale is kept.
	void set_rotation(const Vector3 &p_euler_radians);
	Vector3 get_rotation() const;
	void set_rotation_degrees(const Vector3 &p_euler_degrees);
	Vector3 get_rotation_degrees() const;
	// The scale along the node's own axes; the rotation is kept.
	void set_scale(const Vector3 &p_scale);
	Vector3 get_scale() const;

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
	Vector3 get_global_rotation_degrees() const;
	void set_global_rotation_degrees(const Vector3 &p_euler_degrees);

	// Turns the node about its parent's Y axis.
	void rotate_y(float p_angle);
	// Turns the node, keeping its world position and scale, so that its -Z
	// axis (+Z with the model front) points at the target in world space.
	// Refused with an engine error outside the tree, when the target is at
	// the node's position, when the up vector is zero or when it is parallel
	// to the direction of the target.
	void look_at(const Vector3 &p_target, const Vector3 &p_up = Vector3(0, 1, 0), bool p_use_model_front = false);

	void set_visible(bool p_visible);
	bool is_visible() const { return visible_; }
	// Visible, inside the tree, and every Node3D above it visible too.
	bool is_visible_in_tree() const;
	void show() { set_visible(true); }
	void hide() { set_visible(false); }
};

} // namespace godot
