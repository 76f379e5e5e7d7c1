#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "scene/2d/canvas_transform.hpp"

#include <algorithm>
#include <cmath>

namespace godot {

namespace {

// The engine's conversions, in single precision as the rotation is kept.
float degrees_to_radians(float p_degrees) {
	return p_degrees * static_cast<float>(M_PI / 180.0);
}

float radians_to_degrees(float p_radians) {
	return p_radians * static_cast<float>(180.0 / M_PI);
}

} // namespace

void Control::_bind_methods() {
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
	ADD_PROPERTY(PropertyInfo(Variant::INT, "mouse_filter"), "set_mouse_filter", "get_mouse_filter");
	ADD_SIGNAL(MethodInfo("gui_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent")));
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
	set_position(transform.invertible() ? transform.xform_inv(p_position) : p_position, p_keep_offsets);
}

Vector2 Control::get_global_position() const {
	const internal::CanvasTransform transform = internal::canvas_transform_of(this);
	return Vector2(static_cast<real_t>(transform.ox), static_cast<real_t>(transform.oy));
}

// As in the engine, a size never falls below the control's minimum size,
// which is zero here: the stand-in has no custom minimum sizes.
void Control::set_size(const Vector2 &p_size, bool /*p_keep_offsets*/) {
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

// A second override of the same name replaces the first.
void Control::add_theme_color_override(const StringName &p_name, const Color &p_color) {
	for (auto &[name, colour] : colour_overrides_) {
		if (name == p_name) {
			colour = p_color;
			return;
		}
	}
	colour_overrides_.emplace_back(p_name, p_color);
}

void Control::remove_theme_color_override(const StringName &p_name) {
	std::erase_if(colour_overrides_, [&](const auto &p_entry) { return p_entry.first == p_name; });
}

bool Control::has_theme_color_override(const StringName &p_name) const {
	return std::any_of(colour_overrides_.begin(), colour_overrides_.end(),
			[&](const auto &p_entry) { return p_entry.first == p_name; });
}

Color Control::get_theme_color(const StringName &p_name, const StringName & /*p_theme_type*/) const {
	for (const auto &[name, colour] : colour_overrides_) {
		if (name == p_name) {
			return colour;
		}
	}
	return Color();
}

void Control::add_theme_font_size_override(const StringName &p_name, int32_t p_font_size) {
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
	return FALLBACK_FONT_SIZE;
}

} // namespace godot
