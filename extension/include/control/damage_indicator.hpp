#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace godot {
class Label;
}

// The floating damage number over an enemy: coloured by its size, it drifts
// 100 pixels per second in its travel direction and hides once it has gone
// more than 100 pixels. The enemy places it and frees it.
class DamageIndicator : public godot::Control {
	GDCLASS(DamageIndicator, godot::Control)

	godot::Label *damage_label_ = nullptr;
	godot::Vector2 start_position_;
	float travel_angle_ = 0.0f; // radians, screen coordinates (y grows downwards)

protected:
	static void _bind_methods();

public:
	// Damage up to this is white, above it and up to ORANGE_MAX orange, above
	// that purple.
	static constexpr int WHITE_MAX = 100;
	static constexpr int ORANGE_MAX = 200;
	static constexpr int FONT_SIZE = 80;
	static constexpr double SPEED = 100.0; // pixels per second
	static constexpr double TRAVEL_DISTANCE = 100.0; // pixels

	DamageIndicator() = default;
	~DamageIndicator() override;

	// Shows the number in its colour and starts the drift from where the
	// indicator is now.
	void set_damage(int p_damage);
	void set_travel_angle(float p_radians);

	void _process(double p_delta) override;
	void _ready() override;
};
