#pragma once

// Presses a button as a tap or a click on it does, for tests: the stand-in
// has no pointer input of its own.

namespace godot {
class BaseButton;
}

namespace standin {

// A disabled button ignores the press and false is returned; otherwise the
// button emits "pressed" and true is returned.
bool press_button(godot::BaseButton *p_button);

} // namespace standin
