/*
 * Shows a damage number that slides away from where it was set and disappears after a fixed
 * distance. set_damage fills the label and records the start point, set_travel_angle gives the
 * direction, and _process moves the node each frame. The label is looked up in _ready, so an
 * earlier set_damage records the position but shows no number.
 */
#include "control/damage_indicator.hpp"

#include "util/gd_util.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/variant/color.hpp>
#include <godot_cpp/variant/string.hpp>

#include <cmath>

namespace {

const godot::Color WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const godot::Color ORANGE(1.0f, 0.6745098f, 0.10980392f, 1.0f); // 255, 172, 28
const godot::Color PURPLE(0.7490196f, 0.2509804f, 0.7490196f, 1.0f); // 191, 64, 191

// A damage of exactly 200 lies between the orange and the purple range; it
// is orange.
const godot::Color &colour_of(int p_damage) {
	if (p_damage <= DamageIndicator::WHITE_MAX) {
		return WHITE;
	}
	if (p_damage <= DamageIndicator::ORANGE_MAX) {
		return ORANGE;
	}
	return PURPLE;
}

} // namespace

void DamageIndicator::_bind_methods() {}

DamageIndicator::~DamageIndicator() = default;

void DamageIndicator::set_damage(int p_damage) {
	if (damage_label_ != nullptr) {
		damage_label_->set_text(godot::String::num_int64(p_damage, 10));
		damage_label_->add_theme_color_override("font_color", colour_of(p_damage));
		damage_label_->add_theme_font_size_override("font_size", FONT_SIZE);
	}
	start_position_ = get_global_position();
}

void DamageIndicator::set_travel_angle(float p_radians) {
	travel_angle_ = p_radians;
}

void DamageIndicator::_process(double p_delta) {
	if (damage_label_ == nullptr || !damage_label_->is_visible()) {
		return;
	}
	// The parent is an enemy, not a canvas item: the position is the global
	// position.
	const godot::Vector2 position = get_global_position();
	const double step = p_delta * SPEED;
	// Angle 0 moves right; as y grows downwards in Godot's 2D space, a quarter turn (about 1.57)
	// moves down.
	set_position(godot::Vector2(static_cast<godot::real_t>(position.x + step * std::cos(travel_angle_)),
			static_cast<godot::real_t>(position.y + step * std::sin(travel_angle_))));
	// Tests the position from before this frame's step, so the label is hidden one frame after
	// passing the limit.
	if (position.distance_to(start_position_) > TRAVEL_DISTANCE) {
		damage_label_->set_visible(false);
	}
}

void DamageIndicator::_ready() {
	damage_label_ = get_node<godot::Label>("DamageLabel");
	set_physics_process(false);
	set_process_input(false);
	set_process(!GDUtil::is_editor_mode());
}
