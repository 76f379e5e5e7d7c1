#pragma once

#include "control/mouse_button_properties.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <cstdint>
#include <unordered_map>

class PrimaryCombatButton;
class TouchEventListener;

// The touch controls of the player character: the left and the right half of
// the screen are two virtual sticks, and the combat button's attacks are
// passed on as "simple_attack" and "spin_attack". The character polls the
// queries every physics frame. Everything runs on the main thread.
class TouchScreenInterface : public godot::Control {
	GDCLASS(TouchScreenInterface, godot::Control)

	PrimaryCombatButton *combat_button_ = nullptr;
	godot::Vector2 screen_size_;
	// One record per touch index ever seen; none is removed.
	std::unordered_map<int32_t, MouseButtonProperties> touches_;
	godot::Vector2 relative_left_;
	godot::Vector2 relative_right_;
	godot::Vector2 displacement_left_;
	godot::Vector2 displacement_right_;
	TouchEventListener *touch_event_listener_ = nullptr;

	bool is_holding(bool p_left_side) const;

protected:
	static void _bind_methods();

public:
	TouchScreenInterface() = default;
	~TouchScreenInterface() override;

	// Whether a touch is down that was pressed on that half of the screen.
	bool is_holding_from_window_left() const;
	bool is_holding_from_window_right() const;
	// Whether a touch is down on that half and its last drag moved by more
	// than one pixel along either axis.
	bool is_dragging_from_window_left() const;
	bool is_dragging_from_window_right() const;
	// The relative motion of the last drag on that half; kept until the next
	// drag there.
	const godot::Vector2 &get_relative_left_direction() const;
	const godot::Vector2 &get_relative_right_direction() const;
	// The unit vector from the last drag's position towards where its touch
	// was pressed.
	const godot::Vector2 &get_displacement_left_direction() const;
	const godot::Vector2 &get_displacement_right_direction() const;

	void emit_simple_attack();
	void emit_spin_attack();
	// Re-reads the screen size, which decides the middle line.
	void on_screen_size_changed();
	// A touch or a drag that reached the touch event listener.
	void on_input_event(const godot::Ref<godot::InputEvent> &p_event);

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
