#pragma once

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector2.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

class Viewport;

// A point of view in 3D space. A viewport shows the world through at most one
// current camera: the first camera to enter a viewport becomes its current
// one, as does a camera made current; clearing the current camera hands the
// role to the next camera in the viewport. The projection is a perspective
// one; the camera looks down its local -Z axis.
class Camera3D : public Node3D {
	GDCLASS(Camera3D, Node3D)

public:
	enum KeepAspect {
		KEEP_WIDTH = 0,
		KEEP_HEIGHT = 1,
	};

private:
	bool current_ = false; // asked to be current; the viewport decides once inside
	Viewport *viewport_ = nullptr; // the viewport the camera is registered with
	float fov_ = 75.0f;
	float near_ = 0.05f;
	float far_ = 4000.0f;
	KeepAspect keep_aspect_ = KEEP_HEIGHT;

protected:
	static void _bind_methods();
	void _notification(int p_what);

public:
	~Camera3D() override;

	void set_current(bool p_enabled);
	bool is_current() const;
	void make_current();
	void clear_current(bool p_enable_next = true);

	void set_fov(float p_fov) { fov_ = p_fov; }
	float get_fov() const { return fov_; }
	void set_near(float p_near) { near_ = p_near; }
	float get_near() const { return near_; }
	void set_far(float p_far) { far_ = p_far; }
	float get_far() const { return far_; }
	void set_keep_aspect_mode(Camera3D::KeepAspect p_mode) { keep_aspect_ = p_mode; }
	Camera3D::KeepAspect get_keep_aspect_mode() const { return keep_aspect_; }

	// The world transform without scale.
	Transform3D get_camera_transform() const;
	// Where a world point appears on the viewport, in pixels from its top
	// left corner; points behind the camera are mirrored, as the engine does
	// (test them with is_position_behind).
	Vector2 unproject_position(const Vector3 &p_world_point) const;
	bool is_position_behind(const Vector3 &p_world_point) const;
};

} // namespace godot
