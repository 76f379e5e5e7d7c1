/*
 * Stores the custom minimum size as given; the setter starts no layout update.
 */
#include <godot_cpp/classes/control.hpp>

namespace godot {

void Control::set_custom_minimum_size(const Vector2 &p_size) {
	custom_minimum_size_ = p_size;
}

Vector2 Control::get_custom_minimum_size() const {
	return custom_minimum_size_;
}

} // namespace godot
