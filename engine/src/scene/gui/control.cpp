/*
 * Holds the state of a GUI element: placement, focus, minimum size and theme overrides. Positions
 * are kept relative to the parent, and global ones are worked out through the canvas transforms.
 * Focus lives in the viewport as one instance id, so controls under the same viewport compete for
 * it. Minimum size changes are collected into one deferred check, which emits a signal and asks a
 * parent container to sort again.
 */
#include <godot_cpp/classes/container.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include "core/io/engine_log.hpp"
#include "scene/2d/canvas_transform.hpp"

#include <algorithm>
#include <cmath>

namespace godot {

namespace {

// The engine's conversions, in single precision as the rotation is kept.
float degrees_to_radians(float p_degrees) {
	// The factor is rounded to float before multiplying, so the whole product is single precision.
	// A trip to radians and back may therefore differ in the last digits.
	return p_degrees * static_cast<float>(M_PI / 180.0);
}

float radians_to_degrees(float p_radians) {
	return p_radians * static_cast<float>(180.0 / M_PI);
}

} // namespace

void Control::_bind_methods() {
	// The properties use these one-argument forms because a property setter receives just the
	// value, while set_position() and set_size() take a second parameter.
	ClassDB::bind_method(D_METHOD("_set_position", "position"), &Control::_set_position);
	ClassDB::bind_method(D_METHOD("get_position"), &Control::get_position);
	ClassDB::bind_method(D_METHOD("_set_size", "size"), &Control::_set_size);
	ClassDB::bind_method(D_METHOD("get_size"), &Control::get_size);
	ClassDB::bind_method(D_METHOD("set_rotation", "radians"), &Control::set_rotation);
	ClassDB::bind_method(D_METHOD("get_rotation"), &Control::get_rotation);
	ClassDB::bind_method(D_METHOD("set_rotation_degrees", "degrees"), &Control::set_rotation_degrees);
	ClassDB::bind_method(D_METHOD("get_rotation_degrees"), &Control::get_rotation_degrees);
	ClassDB::bind_method(D_METHOD("set_mouse_filter", "filter"), &Control::set_mouse_filter);
	ClassDB::bind_method(D_METHOD("get_mouse_filter"), &Control::get_mouse_filter);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "_set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "size"), "_set_size", "get_size");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "rotation"), "set_rotation", "get_rotation");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "rotation_degrees"), "set_rotation_degrees", "get_rotation_degrees");
	ClassDB::bind_method(D_METHOD("set_focus_mode", "mode"), &Control::set_focus_mode);
	ClassDB::bind_method(D_METHOD("get_focus_mode"), &Control::get_focus_mode);
	ClassDB::bind_method(D_METHOD("grab_focus"), &Control::grab_focus);
	ClassDB::bind_method(D_METHOD("release_focus"), &Control::release_focus);
	ClassDB::bind_method(D_METHOD("has_focus"), &Control::has_focus);
	ClassDB::bind_method(D_METHOD("set_custom_minimum_size", "size"), &Control::set_custom_minimum_size);
	ClassDB::bind_method(D_METHOD("get_custom_minimum_size"), &Control::get_custom_minimum_size);
	ClassDB::bind_method(D_METHOD("get_minimum_size"), &Control::get_minimum_size);
	ClassDB::bind_method(D_METHOD("get_combined_minimum_size"), &Control::get_combined_minimum_size);
	ClassDB::bind_method(D_METHOD("update_minimum_size"), &Control::update_minimum_size);
	ClassDB::bind_method(D_METHOD("_standin_update_minimum_size"), &Control::_standin_update_minimum_size);
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "_set_position", "get_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "size"), "_set_size", "get_size");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "rotation"), "set_rotation", "get_rotation");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "rotation_degrees"), "set_rotation_degrees", "get_rotation_degrees");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "mouse_filter"), "set_mouse_filter", "get_mouse_filter");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "focus_mode"), "set_focus_mode", "get_focus_mode");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "custom_minimum_size"), "set_custom_minimum_size",
			"get_custom_minimum_size");
	ADD_SIGNAL(MethodInfo("gui_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent")));
	ADD_SIGNAL(MethodInfo("focus_entered"));
	ADD_SIGNAL(MethodInfo("focus_exited"));
	ADD_SIGNAL(MethodInfo("minimum_size_changed"));
}

void Control::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			// A container places a child that enters it.
			if (Container *container = Object::cast_to<Container>(get_parent()); container != nullptr) {
				// Cheap to ask for each child: the container ignores requests while it is outside
				// the tree or has a sort queued already.
				container->queue_sort();
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// Leaving the tree drops the focus without "focus_exited".
			if (Viewport *viewport = get_viewport(); viewport != nullptr && viewport->gui_key_focus_ == get_instance_id()) {
				// The id is reset directly, and 0 means that no control has the focus. The
				// comparison keeps a leaving control from clearing another one's focus.
				viewport->gui_key_focus_ = 0;
			}
		} break;
		case NOTIFICATION_FOCUS_ENTER: {
			// The notification is the single source of the signal: grab_focus() sends it instead
			// of emitting by itself.
			emit_signal("focus_entered");
		} break;
		case NOTIFICATION_FOCUS_EXIT: {
			emit_signal("focus_exited");
		} break;
		default:
			break;
	}
}

Control::~Control() = default;

void Control::_set_position(const Vector2 &p_position) {
	set_position(p_position);
}

void Control::_set_size(const Vector2 &p_size) {
	set_size(p_size);
}

// Stand-in: there are no anchors, so keeping the offsets changes nothing.
void Control::set_position(const Vector2 &p_position, bool /*p_keep_offsets*/) {
	position_ = p_position;
}

Vector2 Control::get_position() const {
	return position_;
}

// The parent canvas items' transform, inverted; a control whose parent is
// not a canvas item is placed in the canvas directly.
void Control::set_global_position(const Vector2 &p_position, bool p_keep_offsets) {
	const CanvasItem *parent = Object::cast_to<CanvasItem>(get_parent());
	if (parent == nullptr) {
		set_position(p_position, p_keep_offsets);
		return;
	}
	const internal::CanvasTransform transform = internal::canvas_transform_of(parent);
	// For a parent moved to (100, 50) without rotation or scale, the global point (130, 70) is
	// stored as (30, 20). A transform that can't be inverted has no such answer, so the point is
	// then stored unchanged.
	set_position(transform.invertible() ? transform.xform_inv(p_position) : p_position, p_keep_offsets);
}

Vector2 Control::get_global_position() const {
	// The control's own transform is included, so its origin is the control's top left corner in
	// the canvas.
	const internal::CanvasTransform transform = internal::canvas_transform_of(this);
	return Vector2(static_cast<real_t>(transform.ox), static_cast<real_t>(transform.oy));
}

// As in the engine, a size never falls below the control's minimum size,
// which is zero here: the stand-in has no custom minimum sizes.
void Control::set_size(const Vector2 &p_size, bool /*p_keep_offsets*/) {
	// Each axis is limited by itself: (-5, 20) becomes (0, 20).
	size_ = Vector2(std::max(p_size.x, real_t(0)), std::max(p_size.y, real_t(0)));
}

Vector2 Control::get_size() const {
	return size_;
}

void Control::set_rotation(float p_radians) {
	rotation_ = p_radians;
}

float Control::get_rotation() const {
	return rotation_;
}

void Control::set_rotation_degrees(float p_degrees) {
	// Only radians are stored, so both rotation properties read and write the same field.
	set_rotation(degrees_to_radians(p_degrees));
}

float Control::get_rotation_degrees() const {
	return radians_to_degrees(rotation_);
}

void Control::set_mouse_filter(Control::MouseFilter p_filter) {
	mouse_filter_ = p_filter;
}

Control::MouseFilter Control::get_mouse_filter() const {
	return mouse_filter_;
}

Rect2 Control::get_global_rect() const {
	return Rect2(get_global_position(), size_);
}

// A control that can no longer take the focus gives it up.
void Control::set_focus_mode(Control::FocusMode p_mode) {
	// Only a change to FOCUS_NONE costs the focus; switching between the other modes keeps it. The
	// release happens while the old mode is still stored.
	if (p_mode == FOCUS_NONE && focus_mode_ != FOCUS_NONE && has_focus()) {
		release_focus();
	}
	focus_mode_ = p_mode;
}

Control::FocusMode Control::get_focus_mode() const {
	return focus_mode_;
}

void Control::grab_focus() {
	if (!is_inside_tree()) {
		standin::log_engine_error("Condition \"!is_inside_tree()\" is true.");
		return;
	}
	if (focus_mode_ == FOCUS_NONE) {
		standin::log_engine_warning(
				"This control can't grab focus. Use set_focus_mode() and set_focus_behavior_recursive() to allow a control to get focus.");
		return;
	}
	Viewport *viewport = get_viewport();
	// Grabbing the focus twice must not send a second focus_entered.
	if (viewport->gui_key_focus_ == get_instance_id()) {
		return;
	}
	// The old holder is released before the new id is written, as both share the one field. The
	// notification comes last, so a focus_entered handler already finds has_focus() true.
	viewport->gui_release_focus();
	viewport->gui_key_focus_ = get_instance_id();
	notification(NOTIFICATION_FOCUS_ENTER);
}

void Control::release_focus() {
	// Without this check, a control could take the focus away from whichever other control holds
	// it.
	if (has_focus()) {
		get_viewport()->gui_release_focus();
	}
}

bool Control::has_focus() const {
	const Viewport *viewport = get_viewport();
	// A control without a viewport has no focus. Each viewport keeps its own id, so controls in
	// two viewports can have focus at the same time.
	return viewport != nullptr && viewport->gui_key_focus_ == get_instance_id();
}

void Control::set_custom_minimum_size(const Vector2 &p_size) {
	// An unchanged value queues no check. A new one leaves size_ alone; it takes effect through
	// the combined minimum and the layout of a parent container.
	if (custom_minimum_size_ == p_size) {
		return;
	}
	custom_minimum_size_ = p_size;
	update_minimum_size();
}

Vector2 Control::get_custom_minimum_size() const {
	return custom_minimum_size_;
}

Vector2 Control::get_minimum_size() const {
	// What the control itself needs, without the custom minimum; get_combined_minimum_size()
	// brings the two together.
	return _standin_minimum_size();
}

Vector2 Control::get_combined_minimum_size() const {
	const Vector2 own = get_minimum_size();
	// The larger value wins on each axis separately: own (40, 10) with custom (20, 30) gives (40,
	// 30).
	return Vector2(std::max(own.x, custom_minimum_size_.x), std::max(own.y, custom_minimum_size_.y));
}

// The check runs once deferred calls next run, however often it was asked
// for; only a size that differs from the last one announced is announced.
void Control::update_minimum_size() {
	if (minimum_size_update_queued_) {
		return;
	}
	minimum_size_update_queued_ = true;
	call_deferred("_standin_update_minimum_size");
}

void Control::_standin_update_minimum_size() {
	// Cleared first, so that a handler of the signal below can queue another check instead of
	// having its request dropped.
	minimum_size_update_queued_ = false;
	const Vector2 size = get_combined_minimum_size();
	// Compares with the last announced size, so a minimum that went from 10 to 20 and back to 10
	// before the check ran causes no signal and no sort.
	if (size == last_minimum_size_) {
		return;
	}
	last_minimum_size_ = size;
	emit_signal("minimum_size_changed");
	if (Container *container = Object::cast_to<Container>(get_parent()); container != nullptr) {
		// Queued after the signal, so handlers have run by the time the container is asked to
		// sort. With any other kind of parent, the signal is the whole effect.
		container->queue_sort();
	}
}

// A second override of the same name replaces the first.
void Control::add_theme_color_override(const StringName &p_name, const Color &p_color) {
	// Bound by reference, so the assignment changes the stored entry itself. Replacing in place
	// keeps names unique, which the lookups rely on when they stop at the first match.
	for (auto &[name, colour] : colour_overrides_) {
		if (name == p_name) {
			colour = p_color;
			return;
		}
	}
	colour_overrides_.emplace_back(p_name, p_color);
}

void Control::remove_theme_color_override(const StringName &p_name) {
	// A name without an override matches nothing, and the call then has no effect.
	std::erase_if(colour_overrides_, [&](const auto &p_entry) { return p_entry.first == p_name; });
}

bool Control::has_theme_color_override(const StringName &p_name) const {
	return std::any_of(colour_overrides_.begin(), colour_overrides_.end(),
			[&](const auto &p_entry) { return p_entry.first == p_name; });
}

Color Control::get_theme_color(const StringName &p_name, const StringName & /*p_theme_type*/) const {
	// Just this control's own overrides are searched; the theme type is ignored and parents aren't
	// asked. Since a missing name gives a default Color(), has_theme_color_override() is the way
	// to tell it from a real override of that colour.
	for (const auto &[name, colour] : colour_overrides_) {
		if (name == p_name) {
			return colour;
		}
	}
	return Color();
}

void Control::add_theme_font_size_override(const StringName &p_name, int32_t p_font_size) {
	// Works like the colour overrides, in a list of its own, so the same name can have both a
	// colour and a font size.
	for (auto &[name, size] : font_size_overrides_) {
		if (name == p_name) {
			size = p_font_size;
			return;
		}
	}
	font_size_overrides_.emplace_back(p_name, p_font_size);
}

bool Control::has_theme_font_size_override(const StringName &p_name) const {
	return std::any_of(font_size_overrides_.begin(), font_size_overrides_.end(),
			[&](const auto &p_entry) { return p_entry.first == p_name; });
}

int32_t Control::get_theme_font_size(const StringName &p_name, const StringName & /*p_theme_type*/) const {
	for (const auto &[name, size] : font_size_overrides_) {
		if (name == p_name) {
			return size;
		}
	}
	// Unlike a missing colour, a missing size must still give a usable number, so the fixed
	// fallback is returned.
	return FALLBACK_FONT_SIZE;
}

} // namespace godot
