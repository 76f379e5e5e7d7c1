/*
 * Supplies the defaulted destructor of the bar that ScrollContainer owns.
 */
#include <godot_cpp/classes/v_scroll_bar.hpp>

namespace godot {

VScrollBar::~VScrollBar() = default;

} // namespace godot
