// The viewport's GUI input phase: where a touch or a drag that no _input
// handled goes among the controls, by the engine's rules.
//
// - A touch press goes to the topmost visible control under it whose mouse
//   filter is not IGNORE: the roots of the GUI (controls without a control
//   above them) are searched from the highest canvas layer down, within a
//   layer last in tree order first, and within a root the children before
//   their parent, the last child first. That control keeps
//   the touch's index until the release, which goes to it wherever it is.
// - A drag goes to the control that holds its touch index, or else to the
//   control under it.
// - From the control, the event goes up the chain of parent canvas items:
//   each control on the way whose filter is not IGNORE receives "gui_input";
//   one whose filter is STOP ends the walk and marks the input handled, and so
//   does a handler that marks it handled. PASS lets it go on. After its
//   signal, unless the input was marked handled, the control's class handles
//   the event itself.
// - A key event goes to the control with the focus alone, if it is visible.
// - Each control receives its own copy of the event, with the position (and a
//   drag's relative motion and velocity) in the control's own coordinates.

#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/classes/canvas_layer.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/object.hpp>

#include "scene/2d/canvas_transform.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace godot {

namespace {

using internal::CanvasTransform;
using internal::canvas_transform_of;

// A control with no control above it in its chain of canvas items.
bool is_gui_root(const Control *p_control) {
	for (const Node *node = p_control->get_parent(); node != nullptr; node = node->get_parent()) {
		const CanvasItem *item = Object::cast_to<CanvasItem>(node);
		if (item == nullptr) {
			return true;
		}
		if (Object::cast_to<Control>(item) != nullptr) {
			return false;
		}
	}
	return true;
}

// The canvas layer that holds the item: 0 for the viewport's own canvas.
const CanvasLayer *canvas_layer_of(const CanvasItem *p_item) {
	for (const Node *node = p_item->get_parent(); node != nullptr; node = node->get_parent()) {
		if (const CanvasLayer *layer = Object::cast_to<CanvasLayer>(node); layer != nullptr) {
			return layer;
		}
		if (Object::cast_to<Viewport>(node) != nullptr) {
			break;
		}
	}
	return nullptr;
}

int32_t layer_number(const CanvasItem *p_item) {
	const CanvasLayer *layer = canvas_layer_of(p_item);
	return layer != nullptr ? layer->get_layer() : 0;
}

bool is_visible_in_canvas(const CanvasItem *p_item) {
	for (const Node *node = p_item; node != nullptr; node = node->get_parent()) {
		const CanvasItem *item = Object::cast_to<CanvasItem>(node);
		if (item == nullptr) {
			break;
		}
		if (!item->is_visible()) {
			return false;
		}
	}
	const CanvasLayer *layer = canvas_layer_of(p_item);
	return layer == nullptr || layer->is_visible();
}

void collect_roots(Node *p_node, std::vector<Control *> &r_roots) {
	if (Control *control = Object::cast_to<Control>(p_node); control != nullptr && is_gui_root(control)) {
		r_roots.push_back(control);
	}
	for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
		collect_roots(p_node->get_child(i), r_roots);
	}
}

Control *find_at(CanvasItem *p_item, const Vector2 &p_point) {
	if (!p_item->is_visible()) {
		return nullptr;
	}
	const CanvasTransform transform = canvas_transform_of(p_item);
	if (!transform.invertible()) {
		return nullptr;
	}
	for (int32_t i = p_item->get_child_count() - 1; i >= 0; --i) {
		CanvasItem *child = Object::cast_to<CanvasItem>(p_item->get_child(i));
		if (child == nullptr) {
			continue;
		}
		if (Control *found = find_at(child, p_point); found != nullptr) {
			return found;
		}
	}
	Control *control = Object::cast_to<Control>(p_item);
	if (control == nullptr || control->get_mouse_filter() == Control::MOUSE_FILTER_IGNORE) {
		return nullptr;
	}
	return Rect2(Vector2(), control->get_size()).has_point(transform.xform_inv(p_point)) ? control : nullptr;
}

Control *find_control(Viewport *p_viewport, const Vector2 &p_point) {
	std::vector<Control *> roots;
	collect_roots(p_viewport, roots);
	// Viewport::gui_find_control (scene/main/viewport.cpp): the roots by
	// canvas layer, then in tree order; the last one is on top.
	std::stable_sort(roots.begin(), roots.end(),
			[](const Control *p_a, const Control *p_b) { return layer_number(p_a) < layer_number(p_b); });
	for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
		if (!is_visible_in_canvas(*it)) {
			continue;
		}
		if (Control *found = find_at(*it, p_point); found != nullptr) {
			return found;
		}
	}
	return nullptr;
}

// A direction taken into the item's own coordinates.
Vector2 basis_xform_inv(const CanvasTransform &p_transform, const Vector2 &p_vector) {
	return p_transform.xform_inv(p_vector) - p_transform.xform_inv(Vector2());
}

// A copy of the event in the control's coordinates.
Ref<InputEvent> localised(const Ref<InputEvent> &p_event, const Control *p_control) {
	const CanvasTransform transform = canvas_transform_of(p_control);
	if (const auto *touch = Object::cast_to<InputEventScreenTouch>(p_event.ptr()); touch != nullptr) {
		Ref<InputEventScreenTouch> copy;
		copy.instantiate();
		copy->set_window_id(touch->get_window_id());
		copy->set_index(touch->get_index());
		copy->set_pressed(touch->is_pressed());
		copy->set_position(transform.invertible() ? transform.xform_inv(touch->get_position()) : touch->get_position());
		return copy;
	}
	const auto *drag = Object::cast_to<InputEventScreenDrag>(p_event.ptr());
	Ref<InputEventScreenDrag> copy;
	copy.instantiate();
	copy->set_window_id(drag->get_window_id());
	copy->set_index(drag->get_index());
	if (transform.invertible()) {
		copy->set_position(transform.xform_inv(drag->get_position()));
		copy->set_relative(basis_xform_inv(transform, drag->get_relative()));
		copy->set_velocity(basis_xform_inv(transform, drag->get_velocity()));
	} else {
		copy->set_position(drag->get_position());
		copy->set_relative(drag->get_relative());
		copy->set_velocity(drag->get_velocity());
	}
	return copy;
}

// Sends the event up the chain from the control; true when a STOP control
// ended the walk.
bool call_gui_input(Viewport *p_viewport, Control *p_control, const Ref<InputEvent> &p_event) {
	CanvasItem *item = p_control;
	while (item != nullptr) {
		if (Control *control = Object::cast_to<Control>(item); control != nullptr) {
			if (control->get_mouse_filter() != Control::MOUSE_FILTER_IGNORE) {
				const Ref<InputEvent> local = localised(p_event, control);
				control->emit_signal("gui_input", local);
				if (control->is_inside_tree() && !p_viewport->is_input_handled()) {
					control->_standin_gui_input(local);
				}
			}
			if (!control->is_inside_tree()) {
				break;
			}
			if (control->get_mouse_filter() == Control::MOUSE_FILTER_STOP) {
				return true;
			}
		}
		if (p_viewport->is_input_handled()) {
			break;
		}
		item = Object::cast_to<CanvasItem>(item->get_parent());
	}
	return false;
}

Control *control_of(uint64_t p_id) {
	Control *control = Object::cast_to<Control>(ObjectDB::get_instance(p_id));
	return control != nullptr && control->is_inside_tree() ? control : nullptr;
}

} // namespace

void Viewport::_standin_gui_input(const Ref<InputEvent> &p_event) {
	if (Object::cast_to<InputEventKey>(p_event.ptr()) != nullptr) {
		Control *focus = control_of(gui_key_focus_);
		if (focus == nullptr || !is_visible_in_canvas(focus)) {
			return;
		}
		focus->emit_signal("gui_input", p_event);
		if (focus->is_inside_tree() && !is_input_handled()) {
			focus->_standin_gui_input(p_event);
		}
		return;
	}
	if (const auto *touch = Object::cast_to<InputEventScreenTouch>(p_event.ptr()); touch != nullptr) {
		const int32_t index = touch->get_index();
		if (touch->is_pressed()) {
			Control *over = find_control(this, touch->get_position());
			if (over == nullptr) {
				return;
			}
			gui_touch_focus_[index] = over->get_instance_id();
			if (call_gui_input(this, over, p_event)) {
				set_input_as_handled();
			}
			return;
		}
		const auto focus = gui_touch_focus_.find(index);
		if (focus == gui_touch_focus_.end()) {
			return;
		}
		Control *over = control_of(focus->second);
		gui_touch_focus_.erase(focus);
		if (over != nullptr && call_gui_input(this, over, p_event)) {
			set_input_as_handled();
		}
		return;
	}
	if (const auto *drag = Object::cast_to<InputEventScreenDrag>(p_event.ptr()); drag != nullptr) {
		const auto focus = gui_touch_focus_.find(drag->get_index());
		Control *over = focus != gui_touch_focus_.end() ? control_of(focus->second) : nullptr;
		if (over == nullptr) {
			over = find_control(this, drag->get_position());
		}
		if (over != nullptr && call_gui_input(this, over, p_event)) {
			set_input_as_handled();
		}
	}
}

} // namespace godot
