#pragma once

#include <godot_cpp/classes/range.hpp>

namespace godot {

// A range the player drags a grabber along; the value behaves as Range's.
class Slider : public Range {
	GDCLASS(Slider, Range)

protected:
	static void _bind_methods() {}

public:
	~Slider() override;
};

} // namespace godot
