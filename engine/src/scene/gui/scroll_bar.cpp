/*
 * Supplies the defaulted destructor of ScrollBar.
 */
#include <godot_cpp/classes/scroll_bar.hpp>

namespace godot {

ScrollBar::~ScrollBar() = default;

} // namespace godot
