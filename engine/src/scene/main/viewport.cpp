/*
 * Takes input events for a viewport and offers them in stages: first to the nodes' _input, then to
 * the GUI, and last to physics picking, stopping as soon as input_handled_ is set. The picking
 * stage only queues the event in picking_events_; SceneTree's physics step later calls
 * _standin_process_picking, which delivers it to the 2D objects under its position. Handlers may
 * free or move nodes, so the passes work from instance ids and look each node up again just before
 * using it. Keyboard focus is held as an id too, and the viewport's size is changed through
 * WindowAccess.
 */
#include <godot_cpp/classes/collision_object2d.hpp>
#include <godot_cpp/classes/collision_shape2d.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event_mouse.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/window_size.hpp>

#include "core/io/engine_log.hpp"
#include "scene/2d/canvas_transform.hpp"

#include <cstdint>
#include <vector>

namespace godot {

namespace {

// Every node under p_node (itself included) in tree order, as instance ids so
// that nodes freed while the event is handled are skipped.
void collect(Node *p_node, std::vector<uint64_t> &r_ids) {
	r_ids.push_back(p_node->get_instance_id());
	for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
		collect(p_node->get_child(i), r_ids);
	}
}

// The shape indices of the object's shapes that hold the canvas point: each
// CollisionShape2D child with a shape counts as one shape, in child order.
std::vector<int64_t> shapes_at(const CollisionObject2D *p_object, const Vector2 &p_point) {
	std::vector<int64_t> hits;
	int64_t index = 0;
	for (int32_t i = 0; i < p_object->get_child_count(); ++i) {
		const CollisionShape2D *owner = Object::cast_to<CollisionShape2D>(p_object->get_child(i));
		if (owner == nullptr || owner->get_shape().is_null()) {
			continue;
		}
		const internal::CanvasTransform transform = internal::canvas_transform_of(owner);
		// The canvas point is brought into the shape's own space, which needs an inverse; a shape
		// whose transform has none is never hit.
		if (!owner->is_disabled() && transform.invertible() &&
				owner->get_shape()->_standin_has_point(transform.xform_inv(p_point))) {
			hits.push_back(index);
		}
		// Disabled and missed shapes still use up an index, so numbers do not shift: with three
		// shapes under the point and the middle one disabled, the hits are 0 and 2. A child
		// without a shape resource is not counted.
		++index;
	}
	return hits;
}

} // namespace

void Viewport::_bind_methods() {
	ClassDB::bind_method(D_METHOD("push_input", "event", "in_local_coords"), &Viewport::push_input);
	ClassDB::bind_method(D_METHOD("set_input_as_handled"), &Viewport::set_input_as_handled);
	ClassDB::bind_method(D_METHOD("is_input_handled"), &Viewport::is_input_handled);
	ClassDB::bind_method(D_METHOD("gui_get_focus_owner"), &Viewport::gui_get_focus_owner);
	ClassDB::bind_method(D_METHOD("gui_release_focus"), &Viewport::gui_release_focus);
	ClassDB::bind_method(D_METHOD("set_physics_object_picking", "enable"), &Viewport::set_physics_object_picking);
	ClassDB::bind_method(D_METHOD("get_physics_object_picking"), &Viewport::get_physics_object_picking);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "physics_object_picking"), "set_physics_object_picking",
			"get_physics_object_picking");
	ADD_SIGNAL(MethodInfo("size_changed"));
}

Viewport::~Viewport() = default;

void Viewport::set_input_as_handled() {
	input_handled_ = true;
}

void Viewport::set_physics_object_picking(bool p_enable) {
	physics_object_picking_ = p_enable;
	// Events still waiting are dropped, so switching picking on again does not deliver old
	// touches.
	if (!p_enable) {
		picking_events_.clear();
	}
}

Rect2 Viewport::get_visible_rect() const {
	return Rect2(Vector2(), size_);
}

Control *Viewport::gui_get_focus_owner() const {
	// A freed control's id finds nothing, and a control outside the tree is not reported, so
	// callers get null instead of a stale owner.
	Control *control = Object::cast_to<Control>(ObjectDB::get_instance(gui_key_focus_));
	return control != nullptr && control->is_inside_tree() ? control : nullptr;
}

// The focus is gone before the control hears of it, as in the engine.
void Viewport::gui_release_focus() {
	// Fetched before the id is cleared, since afterwards there would be no way to find the control
	// to notify.
	Control *control = gui_get_focus_owner();
	gui_key_focus_ = 0;
	if (control != nullptr) {
		control->notification(Control::NOTIFICATION_FOCUS_EXIT, true);
	}
}

void Viewport::push_input(const Ref<InputEvent> &p_event, bool /*p_in_local_coords*/) {
	if (p_event.is_null()) {
		standin::log_engine_error("Parameter \"p_event\" is null.");
		return;
	}
	if (!is_inside_tree()) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true.");
		return;
	}
	// Each event starts unhandled; without this, one handled event would block all later ones.
	input_handled_ = false;
	std::vector<uint64_t> ids;
	collect(this, ids);
	// Reverse tree order: later siblings come before earlier ones, children before their parents,
	// and this viewport last.
	for (auto it = ids.rbegin(); it != ids.rend() && !input_handled_; ++it) {
		Node *node = Object::cast_to<Node>(ObjectDB::get_instance(*it));
		if (node != nullptr && node->is_inside_tree() && node->is_processing_input()) {
			node->_input(p_event);
		}
	}
	// Checked again because an _input handler may have taken the viewport out of the tree.
	if (!input_handled_ && is_inside_tree()) {
		_standin_gui_input(p_event);
	}
	// Viewport::_push_unhandled_input_internal (scene/main/viewport.cpp):
	// mouse events and touches go on to physics picking.
	if (!input_handled_ && physics_object_picking_ &&
			(Object::cast_to<InputEventScreenTouch>(p_event.ptr()) != nullptr ||
					Object::cast_to<InputEventMouse>(p_event.ptr()) != nullptr)) {
		picking_events_.push_back(p_event);
	}
}

void Viewport::_standin_process_picking() {
	std::vector<Ref<InputEvent>> events;
	// The queue is emptied before delivery, so events pushed by a handler wait for the next call
	// and do not disturb this loop.
	events.swap(picking_events_);
	// Viewport::_process_picking (scene/main/viewport.cpp): each event goes
	// to the pickable objects under its position, in tree order.
	for (const Ref<InputEvent> &event : events) {
		Vector2 position;
		if (const auto *touch = Object::cast_to<InputEventScreenTouch>(event.ptr()); touch != nullptr) {
			position = touch->get_position();
		} else if (const auto *mouse = Object::cast_to<InputEventMouse>(event.ptr()); mouse != nullptr) {
			position = mouse->get_position();
		} else {
			continue;
		}
		// Inside the loop because a handler of an earlier event may have removed the viewport from
		// the tree.
		if (!is_inside_tree()) {
			continue;
		}
		std::vector<uint64_t> ids;
		// Collected anew for each event, so nodes that an earlier event's handlers added or
		// removed are taken into account.
		collect(this, ids);
		for (uint64_t id : ids) {
			CollisionObject2D *object = Object::cast_to<CollisionObject2D>(ObjectDB::get_instance(id));
			if (object == nullptr || !object->is_inside_tree() || !object->is_pickable()) {
				continue;
			}
			// An object is called once per shape hit, so two overlapping shapes under the point
			// give two calls with different indices.
			for (int64_t shape : shapes_at(object, position)) {
				object->_standin_input_event(this, event, shape);
			}
		}
	}
}

} // namespace godot

namespace standin {

struct WindowAccess {
	static void set_size(godot::Viewport *p_viewport, const godot::Vector2 &p_size) {
		// An unchanged size is not signalled, so size_changed handlers run only on a real change.
		if (p_viewport->size_ == p_size) {
			return;
		}
		// Stored before the signal, so handlers that ask for the visible rect get the new size.
		p_viewport->size_ = p_size;
		p_viewport->emit_signal("size_changed");
	}
};

void set_window_size(godot::Viewport *p_viewport, int32_t p_width, int32_t p_height) {
	if (p_viewport == nullptr) {
		log_engine_error("Parameter \"p_viewport\" is null.");
		return;
	}
	WindowAccess::set_size(p_viewport, godot::Vector2(static_cast<godot::real_t>(p_width), static_cast<godot::real_t>(p_height)));
}

} // namespace standin
