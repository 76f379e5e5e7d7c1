#pragma once

// Picks an item of an option button as the player does through its pop-up,
// for tests: the stand-in has no pop-up of its own.

#include <cstdint>

namespace godot {
class OptionButton;
}

namespace standin {

// An index outside the items or a disabled button ignores the pick and false
// is returned; otherwise true is returned and the item is selected, with
// "item_selected" and its index unless it was selected already.
bool choose_item(godot::OptionButton *p_button, int32_t p_index);

} // namespace standin
