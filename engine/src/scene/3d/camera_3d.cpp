/*
 * Registers a camera with its viewport, settles which camera is current and projects world points
 * to viewport pixels. Entering the tree stores the viewport and may claim it; leaving gives up the
 * claim and drops the pointer. While viewport_ is set, the viewport's own record answers
 * is_current, and current_ carries the wish across time spent outside the tree.
 */
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/math.hpp>

#include "core/io/engine_log.hpp"

#include <cmath>

namespace godot {

void Camera3D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_current", "enabled"), &Camera3D::set_current);
	ClassDB::bind_method(D_METHOD("is_current"), &Camera3D::is_current);
	ClassDB::bind_method(D_METHOD("make_current"), &Camera3D::make_current);
	ClassDB::bind_method(D_METHOD("clear_current", "enable_next"), &Camera3D::clear_current);
	ClassDB::bind_method(D_METHOD("set_fov", "fov"), &Camera3D::set_fov);
	ClassDB::bind_method(D_METHOD("get_fov"), &Camera3D::get_fov);
	ClassDB::bind_method(D_METHOD("set_near", "near"), &Camera3D::set_near);
	ClassDB::bind_method(D_METHOD("get_near"), &Camera3D::get_near);
	ClassDB::bind_method(D_METHOD("set_far", "far"), &Camera3D::set_far);
	ClassDB::bind_method(D_METHOD("get_far"), &Camera3D::get_far);
	ClassDB::bind_method(D_METHOD("set_keep_aspect_mode", "mode"), &Camera3D::set_keep_aspect_mode);
	ClassDB::bind_method(D_METHOD("get_keep_aspect_mode"), &Camera3D::get_keep_aspect_mode);
	ClassDB::bind_method(D_METHOD("get_camera_transform"), &Camera3D::get_camera_transform);
	ClassDB::bind_method(D_METHOD("unproject_position", "world_point"), &Camera3D::unproject_position);
	ClassDB::bind_method(D_METHOD("is_position_behind", "world_point"), &Camera3D::is_position_behind);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "current"), "set_current", "is_current");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "fov"), "set_fov", "get_fov");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "near"), "set_near", "get_near");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "far"), "set_far", "get_far");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "keep_aspect"), "set_keep_aspect_mode", "get_keep_aspect_mode");
}

Camera3D::~Camera3D() = default;

void Camera3D::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			viewport_ = get_viewport();
			if (viewport_ == nullptr) {
				break;
			}
			const bool first_camera = viewport_->_camera_3d_add(this);
			// The camera takes over if it was made current before entering, or if the viewport
			// reports it as its first one.
			if (current_ || first_camera) {
				viewport_->_camera_3d_set(this);
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// A current camera that leaves stays current for when it comes back.
			if (is_current()) {
				// This has to run while viewport_ is still set, or the viewport would not be
				// released. It also resets current_, which is why the flag is raised again only
				// afterwards.
				clear_current();
				current_ = true;
			} else {
				// Another camera may have taken over since current_ was raised, so the old wish is
				// dropped.
				current_ = false;
			}
			if (viewport_ != nullptr) {
				viewport_->_camera_3d_remove(this);
				viewport_ = nullptr;
			}
		} break;
		default:
			break;
	}
}

void Camera3D::set_current(bool p_enabled) {
	if (p_enabled) {
		make_current();
	} else {
		clear_current();
	}
}

bool Camera3D::is_current() const {
	if (viewport_ != nullptr) {
		return viewport_->get_camera_3d() == this;
	}
	return current_;
}

void Camera3D::make_current() {
	// Outside the tree only this flag is kept; NOTIFICATION_ENTER_TREE acts on it later.
	current_ = true;
	if (viewport_ != nullptr) {
		viewport_->_camera_3d_set(this);
	}
}

void Camera3D::clear_current(bool p_enable_next) {
	current_ = false;
	// A camera that is not the viewport's current one lowers its own flag and leaves the other
	// camera in place.
	if (viewport_ == nullptr || viewport_->get_camera_3d() != this) {
		return;
	}
	viewport_->_camera_3d_set(nullptr);
	if (p_enable_next) {
		viewport_->_camera_3d_make_next_current(this);
	}
}

Transform3D Camera3D::get_camera_transform() const {
	Transform3D transform = get_global_transform();
	// Removes scale and shear picked up from the node or its ancestors, which would otherwise
	// distort the projection.
	transform.basis.orthonormalize();
	return transform;
}

Vector2 Camera3D::unproject_position(const Vector3 &p_world_point) const {
	if (!is_inside_tree()) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true. Returning: Vector2(). Camera is not inside scene.");
		return Vector2();
	}
	const Vector2 size = get_viewport()->get_visible_rect().size;
	// An empty viewport has no usable aspect ratio, and a zero height would divide by zero below.
	if (size.x <= 0 || size.y <= 0) {
		return Vector2();
	}
	// The engine's perspective projection: the field of view is vertical
	// when the height is kept, horizontal when the width is.
	const double aspect = static_cast<double>(size.x) / static_cast<double>(size.y);
	double fov_y = fov_;
	if (keep_aspect_ == KEEP_WIDTH) {
		// Converts through the tangent of the half angle: 90 degrees at aspect 2 gives a tangent
		// of 1 / 2, so about 53.13 degrees vertically.
		fov_y = std::atan(std::tan(fov_ * Math_PI / 360.0) / aspect) * 360.0 / Math_PI;
	}
	const double cotangent = 1.0 / std::tan(fov_y * Math_PI / 360.0);
	const Vector3 local = get_camera_transform().affine_inverse().xform(p_world_point);
	// Normalised device coordinates: divided by the depth in front of the eye.
	const double w = -static_cast<double>(local.z);
	const double ndc_x = cotangent / aspect * local.x / w;
	const double ndc_y = cotangent * local.y / w;
	// Maps -1..1 to pixels and flips y, since viewport y grows downwards. On a 200 by 100
	// viewport, (0.25, 0.5) lands at (125, 25).
	return Vector2(static_cast<real_t>((ndc_x * 0.5 + 0.5) * size.x), static_cast<real_t>((-ndc_y * 0.5 + 0.5) * size.y));
}

bool Camera3D::is_position_behind(const Vector3 &p_world_point) const {
	const Transform3D transform = get_global_transform();
	const Vector3 eye_direction = (-transform.basis.get_column(2)).normalized();
	// Depth is measured against near_, not zero, so with near 0.05 a point 0.03 in front of the
	// eye also counts as behind.
	return eye_direction.dot(p_world_point - transform.origin) < near_;
}

} // namespace godot
