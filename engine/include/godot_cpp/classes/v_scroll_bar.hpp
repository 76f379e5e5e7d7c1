#pragma once

#include <godot_cpp/classes/scroll_bar.hpp>

namespace godot {

// A vertical scroll bar.
class VScrollBar : public ScrollBar {
	GDCLASS(VScrollBar, ScrollBar)

protected:
	static void _bind_methods() {}

public:
	~VScrollBar() override;
};

} // namespace godot
