/*
 * Starts check buttons in toggle mode, so presses flip them.
 */
#include <godot_cpp/classes/check_button.hpp>

namespace godot {

CheckButton::CheckButton() {
	set_toggle_mode(true);
}

CheckButton::~CheckButton() = default;

} // namespace godot
