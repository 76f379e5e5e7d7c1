#pragma once

#include <cstdint>

namespace godot {
class BaseButton;
class OptionButton;
} // namespace godot

namespace standin {

// The stand-in's own way into the buttons, for the presses and picks that
// tests make in place of a pointer (standin/gui_press.hpp, standin/gui_choose.hpp).
struct GuiAccess {
	static bool press(godot::BaseButton *p_button);
	static bool choose(godot::OptionButton *p_button, int32_t p_index);
};

} // namespace standin
