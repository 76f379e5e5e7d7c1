/*
 * Keeps a node's local transform and derives the rest from it: Euler rotation and scale are split
 * out of the basis on demand, and the global transform is built by multiplying up the chain of
 * Node3D parents. Both results are cached behind dirty flags. Setters write the local transform,
 * then mark this node and its descendants stale through propagate_transform_changed, and the
 * getters recompute when next asked. Global setters convert to local space and go through
 * set_transform. Visibility is a flag on each node, and a change is announced down through the
 * children whose own flag is on.
 */
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

namespace godot {

namespace {

// Converts each axis on its own, so Math_PI / 2 on y becomes 90 on y.
Vector3 to_degrees(const Vector3 &p_radians) {
	const real_t factor = static_cast<real_t>(180.0 / Math_PI);
	return Vector3(p_radians.x * factor, p_radians.y * factor, p_radians.z * factor);
}

Vector3 to_radians(const Vector3 &p_degrees) {
	const real_t factor = static_cast<real_t>(Math_PI / 180.0);
	return Vector3(p_degrees.x * factor, p_degrees.y * factor, p_degrees.z * factor);
}

} // namespace

void Node3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_transform", "local"), &Node3D::set_transform);
	ClassDB::bind_method(D_METHOD("get_transform"), &Node3D::get_transform);
	ClassDB::bind_method(D_METHOD("set_position", "position"), &Node3D::set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &Node3D::get_position);
	ClassDB::bind_method(D_METHOD("set_rotation", "euler_radians"), &Node3D::set_rotation);
	ClassDB::bind_method(D_METHOD("get_rotation"), &Node3D::get_rotation);
	ClassDB::bind_method(D_METHOD("set_rotation_degrees", "euler_degrees"), &Node3D::set_rotation_degrees);
	ClassDB::bind_method(D_METHOD("get_rotation_degrees"), &Node3D::get_rotation_degrees);
	ClassDB::bind_method(D_METHOD("set_scale", "scale"), &Node3D::set_scale);
	ClassDB::bind_method(D_METHOD("get_scale"), &Node3D::get_scale);
	ClassDB::bind_method(D_METHOD("set_global_transform", "global"), &Node3D::set_global_transform);
	ClassDB::bind_method(D_METHOD("get_global_transform"), &Node3D::get_global_transform);
	ClassDB::bind_method(D_METHOD("set_global_position", "position"), &Node3D::set_global_position);
	ClassDB::bind_method(D_METHOD("get_global_position"), &Node3D::get_global_position);
	ClassDB::bind_method(D_METHOD("set_global_rotation", "euler_radians"), &Node3D::set_global_rotation);
	ClassDB::bind_method(D_METHOD("get_global_rotation"), &Node3D::get_global_rotation);
	ClassDB::bind_method(D_METHOD("set_global_rotation_degrees", "euler_degrees"), &Node3D::set_global_rotation_degrees);
	ClassDB::bind_method(D_METHOD("get_global_rotation_degrees"), &Node3D::get_global_rotation_degrees);
	ClassDB::bind_method(D_METHOD("get_parent_node_3d"), &Node3D::get_parent_node_3d);
	ClassDB::bind_method(D_METHOD("rotate_y", "angle"), &Node3D::rotate_y);
	ClassDB::bind_method(D_METHOD("look_at", "target", "up", "use_model_front"), &Node3D::look_at);
	ClassDB::bind_method(D_METHOD("set_visible", "visible"), &Node3D::set_visible);
	ClassDB::bind_method(D_METHOD("is_visible"), &Node3D::is_visible);
	ClassDB::bind_method(D_METHOD("is_visible_in_tree"), &Node3D::is_visible_in_tree);
	ClassDB::bind_method(D_METHOD("show"), &Node3D::show);
	ClassDB::bind_method(D_METHOD("hide"), &Node3D::hide);
	// A property names its setter and getter as strings, so both have to be bound above before it
	// is added. Several properties are views of one stored value: writing rotation_degrees also
	// changes rotation and transform.
	ADD_PROPERTY(PropertyInfo(Variant::TRANSFORM3D, "transform"), "set_transform", "get_transform");
	ADD_PROPERTY(PropertyInfo(Variant::TRANSFORM3D, "global_transform"), "set_global_transform", "get_global_transform");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "position"), "set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "rotation"), "set_rotation", "get_rotation");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "rotation_degrees"), "set_rotation_degrees", "get_rotation_degrees");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "scale"), "set_scale", "get_scale");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "global_position"), "set_global_position", "get_global_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "global_rotation"), "set_global_rotation", "get_global_rotation");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "global_rotation_degrees"), "set_global_rotation_degrees",
			"get_global_rotation_degrees");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "visible"), "set_visible", "is_visible");
	ADD_SIGNAL(MethodInfo("visibility_changed"));
}

Node3D::~Node3D() = default;

void Node3D::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE:
			// Marks the global transform stale before the world is entered, so that whoever
			// handles NOTIFICATION_ENTER_WORLD does not read a value cached under an earlier
			// parent.
			propagate_transform_changed();
			notification(NOTIFICATION_ENTER_WORLD);
			break;
		case NOTIFICATION_EXIT_TREE:
			// Leaves the world before the transform is marked stale. CollisionObject3D drops its
			// world pointer on this notification, so the change hook that follows no longer
			// reaches the physics world.
			notification(NOTIFICATION_EXIT_WORLD, true);
			propagate_transform_changed();
			break;
		case NOTIFICATION_PARENTED:
		case NOTIFICATION_UNPARENTED:
			propagate_transform_changed();
			break;
		default:
			break;
	}
}

// Const because it only refills caches. Splitting a basis into angles and scale costs work, so it
// is put off until one of them is read or replaced.
void Node3D::update_rotation_and_scale() const {
	if (!rotation_and_scale_dirty_) {
		return;
	}
	scale_ = transform_.basis.get_scale();
	rotation_ = transform_.basis.get_euler_normalized();
	rotation_and_scale_dirty_ = false;
}

void Node3D::propagate_transform_changed() {
	global_dirty_ = true;
	_standin_global_transform_changed();
	for (int32_t i = 0; i < get_child_count(); ++i) {
		Node3D *child = Object::cast_to<Node3D>(get_child(i));
		// A child that is already stale is skipped with its whole subtree. This holds because a
		// child computes its global transform through its parent's, which makes the parent fresh
		// too, so below a stale node there is nothing fresh left to mark.
		if (child != nullptr && !child->global_dirty_) {
			child->propagate_transform_changed();
		}
	}
}

void Node3D::set_transform(const Transform3D &p_transform) {
	transform_ = p_transform;
	rotation_and_scale_dirty_ = true;
	propagate_transform_changed();
	_standin_local_transform_changed();
}

void Node3D::set_position(const Vector3 &p_position) {
	// The origin has no part in rotation or scale, so their cache stays valid.
	transform_.origin = p_position;
	propagate_transform_changed();
	_standin_local_transform_changed();
}

void Node3D::set_rotation(const Vector3 &p_euler_radians) {
	// Refreshes the cache first, because the basis is rebuilt from rotation and scale together and
	// a stale scale_ would overwrite the real one. Afterwards the cache counts as fresh, so
	// get_rotation returns the angles just as given, until set_transform replaces the basis.
	update_rotation_and_scale();
	rotation_ = p_euler_radians;
	transform_.basis.set_euler_scale(rotation_, scale_);
	propagate_transform_changed();
	_standin_local_transform_changed();
}

Vector3 Node3D::get_rotation() const {
	update_rotation_and_scale();
	return rotation_;
}

void Node3D::set_rotation_degrees(const Vector3 &p_euler_degrees) {
	set_rotation(to_radians(p_euler_degrees));
}

Vector3 Node3D::get_rotation_degrees() const {
	return to_degrees(get_rotation());
}

void Node3D::set_scale(const Vector3 &p_scale) {
	// The same order as in set_rotation, here to keep the current rotation while the scale is
	// replaced.
	update_rotation_and_scale();
	scale_ = p_scale;
	transform_.basis.set_euler_scale(rotation_, scale_);
	propagate_transform_changed();
	_standin_local_transform_changed();
}

Vector3 Node3D::get_scale() const {
	update_rotation_and_scale();
	return scale_;
}

Node3D *Node3D::get_parent_node_3d() const {
	// Null both for a node without a parent and for one whose parent is not a Node3D. In either
	// case the node's local space is global space.
	return Object::cast_to<Node3D>(get_parent());
}

Transform3D Node3D::get_global_transform() const {
	if (!is_inside_tree()) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true. Returning: Transform3D()");
		return Transform3D();
	}
	if (global_dirty_) {
		const Node3D *parent = get_parent_node_3d();
		// Recurses upward as far as the first ancestor with a fresh cache. With an unrotated,
		// unscaled parent at (1, 0, 0) and a local origin of (0, 2, 0), the global origin is (1,
		// 2, 0).
		global_transform_ = parent != nullptr ? parent->get_global_transform() * transform_ : transform_;
		global_dirty_ = false;
	}
	return global_transform_;
}

void Node3D::set_global_transform(const Transform3D &p_transform) {
	const Node3D *parent = get_parent_node_3d();
	// Undoes the parent's transform to find the local one. Under an unrotated, unscaled parent at
	// (5, 0, 0), a global origin of (7, 0, 0) is stored as (2, 0, 0).
	set_transform(parent != nullptr ? parent->get_global_transform().affine_inverse() * p_transform : p_transform);
}

void Node3D::set_global_position(const Vector3 &p_position) {
	Transform3D transform = get_global_transform();
	transform.origin = p_position;
	set_global_transform(transform);
}

void Node3D::set_global_rotation(const Vector3 &p_euler_radians) {
	Transform3D transform = get_global_transform();
	// The new basis holds rotation alone, so the global scale becomes 1 on each axis. look_at
	// avoids the like by saving the scale and putting it back.
	transform.basis = Basis::from_euler(p_euler_radians);
	set_global_transform(transform);
}

Vector3 Node3D::get_global_rotation_degrees() const {
	return to_degrees(get_global_rotation());
}

void Node3D::set_global_rotation_degrees(const Vector3 &p_euler_degrees) {
	set_global_rotation(to_radians(p_euler_degrees));
}

void Node3D::rotate_y(float p_angle) {
	Transform3D transform = get_transform();
	// Turns the basis about the parent's Y axis, not the node's own tilted one, and leaves the
	// origin alone. A quarter turn takes a node facing -Z to face -X.
	transform.basis.rotate(Vector3(0, 1, 0), static_cast<real_t>(p_angle));
	set_transform(transform);
}

void Node3D::look_at(const Vector3 &p_target, const Vector3 &p_up, bool p_use_model_front) {
	if (!is_inside_tree()) {
		standin::log_engine_error("Node not inside tree. Use look_at_from_position() instead.");
		return;
	}
	const Vector3 origin = get_global_transform().origin;
	if (origin.is_equal_approx(p_target)) {
		standin::log_engine_error("Node origin and target are in the "
								  "same position, look_at() failed.");
		return;
	}
	if (p_up.is_zero_approx()) {
		standin::log_engine_error("The up vector can't be zero, look_at() failed.");
		return;
	}
	// With the up vector parallel to the view direction, as when looking straight up with up (0,
	// 1, 0), no sideways axis can be derived and the basis would be undefined.
	if (p_up.cross(p_target - origin).is_zero_approx()) {
		standin::log_engine_error("Up vector and "
								  "direction between node origin and target are aligned, look_at() failed.");
		return;
	}
	const Basis basis = Basis::looking_at(p_target - origin, p_up, p_use_model_front);
	// Read before the transform is replaced, since the looking basis has no scale and
	// set_global_transform discards the old one. The local scale is what gets restored.
	const Vector3 original_scale = get_scale();
	set_global_transform(Transform3D(basis, origin));
	set_scale(original_scale);
}

void Node3D::set_visible(bool p_visible) {
	if (visible_ == p_visible) {
		return;
	}
	visible_ = p_visible;
	if (is_inside_tree()) {
		propagate_visibility_changed();
	}
}

void Node3D::propagate_visibility_changed() {
	notification(NOTIFICATION_VISIBILITY_CHANGED);
	emit_signal("visibility_changed");
	for (int32_t i = 0; i < get_child_count(); ++i) {
		Node3D *child = Object::cast_to<Node3D>(get_child(i));
		// A child hidden by its own flag was not visible before and is not now, so it and its
		// subtree hear nothing.
		if (child != nullptr && child->visible_) {
			child->propagate_visibility_changed();
		}
	}
}

bool Node3D::is_visible_in_tree() const {
	// The walk ends at the first parent that is not a Node3D, so flags above such a parent are not
	// consulted.
	for (const Node3D *node = this; node != nullptr; node = node->get_parent_node_3d()) {
		if (!node->visible_) {
			return false;
		}
	}
	return is_inside_tree();
}

} // namespace godot
