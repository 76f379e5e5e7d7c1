// The viewport's side of its 3D cameras: which cameras are inside it and
// which one is current.

#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/viewport.hpp>

#include <algorithm>

namespace godot {

bool Viewport::_camera_3d_add(Camera3D *p_camera) {
	cameras_3d_.push_back(p_camera);
	return cameras_3d_.size() == 1;
}

void Viewport::_camera_3d_remove(Camera3D *p_camera) {
	cameras_3d_.erase(std::remove(cameras_3d_.begin(), cameras_3d_.end(), p_camera), cameras_3d_.end());
	if (camera_3d_ == p_camera) {
		_camera_3d_set(nullptr);
	}
}

void Viewport::_camera_3d_set(Camera3D *p_camera) {
	camera_3d_ = p_camera;
}

void Viewport::_camera_3d_make_next_current(Camera3D *p_exclude) {
	for (Camera3D *camera : cameras_3d_) {
		if (camera == p_exclude || !camera->is_inside_tree()) {
			continue;
		}
		if (camera_3d_ != nullptr) {
			return;
		}
		camera->make_current();
	}
}

} // namespace godot
