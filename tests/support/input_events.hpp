#pragma once

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace qv_test {

// Input events as the player's keyboard and touch screen give them, for tests
// that hand them to the engine's input (Input::parse_input_event) or to a
// viewport.

// A key by its place on the keyboard (what the project's input map names).
godot::Ref<godot::InputEventKey> physical_key(godot::Key p_key, bool p_pressed, bool p_echo = false);
// Enter pressed, by the key's meaning (what a line edit submits on).
godot::Ref<godot::InputEventKey> enter_pressed();
// One finger on the screen (index 0), put down or lifted.
godot::Ref<godot::InputEventScreenTouch> touch_at(const godot::Vector2 &p_position, bool p_pressed = true);

} // namespace qv_test
