#pragma once

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/rect2.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace standin {
struct WindowAccess; // the stand-in's own window size, set by the host and tests
}

namespace godot {

class Camera3D;
class Control;
class SceneTree;

// Where input enters the tree. An event pushed in goes to the _input of every
// node that processes input, the last node in tree order first, until one
// marks it handled. A touch or a drag left unhandled then goes through the
// GUI input phase: it is sent as "gui_input" to the control under it (see
// viewport_gui_input.cpp). A touch that is still unhandled is kept for
// picking, which the next physics frame runs: every pickable
// CollisionObject2D under the touch receives it as "input_event". The
// headless engine draws nothing; the canvas transform is the identity and the
// visible rectangle is the window's size. A key event left unhandled by
// _input goes to the focused control as "gui_input".
class Viewport : public Node {
	GDCLASS(Viewport, Node)

	friend class SceneTree;
	friend struct ::standin::WindowAccess;

	bool input_handled_ = false;
	bool physics_object_picking_ = false;
	std::vector<Ref<InputEvent>> picking_events_;
	Vector2 size_;
	// The control that each touch index's press went to, as an instance id.
	std::unordered_map<int32_t, uint64_t> gui_touch_focus_;
	// The control with the keyboard focus, as an instance id; 0 for none.
	friend class Control;
	uint64_t gui_key_focus_ = 0;

	void _standin_process_picking();
	// The GUI input phase of one event.
	void _standin_gui_input(const Ref<InputEvent> &p_event);

	// The 3D cameras inside this viewport, in the order they entered, and the
	// current one.
	friend class Camera3D;
	std::vector<Camera3D *> cameras_3d_;
	Camera3D *camera_3d_ = nullptr;
	// Registers a camera; true when it is the viewport's only one.
	bool _camera_3d_add(Camera3D *p_camera);
	void _camera_3d_remove(Camera3D *p_camera);
	void _camera_3d_set(Camera3D *p_camera);
	void _camera_3d_make_next_current(Camera3D *p_exclude);

protected:
	static void _bind_methods();

public:
	~Viewport() override;

	void push_input(const Ref<InputEvent> &p_event, bool p_in_local_coords = false);
	void set_input_as_handled();
	bool is_input_handled() const { return input_handled_; }
	void set_physics_object_picking(bool p_enable);
	bool get_physics_object_picking() const { return physics_object_picking_; }
	Rect2 get_visible_rect() const;
	// The focused control; null when none has the focus.
	Control *gui_get_focus_owner() const;
	// Takes the focus from whichever control has it.
	void gui_release_focus();

	// The current 3D camera; null when there is none.
	Camera3D *get_camera_3d() const { return camera_3d_; }
};

} // namespace godot
