#pragma once

#include <godot_cpp/classes/slider.hpp>

namespace godot {

// A horizontal slider.
class HSlider : public Slider {
	GDCLASS(HSlider, Slider)

protected:
	static void _bind_methods() {}

public:
	~HSlider() override;
};

} // namespace godot
