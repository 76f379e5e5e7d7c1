#pragma once

#include <godot_cpp/classes/range.hpp>

namespace godot {

// A range shown as a bar with a grabber; the value behaves as Range's.
class ScrollBar : public Range {
	GDCLASS(ScrollBar, Range)

protected:
	static void _bind_methods() {}

public:
	~ScrollBar() override;
};

} // namespace godot
