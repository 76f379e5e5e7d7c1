/*
 * Supplies the defaulted destructors of Slider and HSlider.
 */
#include <godot_cpp/classes/h_slider.hpp>
#include <godot_cpp/classes/slider.hpp>

namespace godot {

Slider::~Slider() = default;

HSlider::~HSlider() = default;

} // namespace godot
