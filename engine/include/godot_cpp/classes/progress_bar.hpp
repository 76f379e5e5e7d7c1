#pragma once

#include <godot_cpp/classes/range.hpp>

namespace godot {

// A bar filled in proportion to its value; its step is 0.01.
class ProgressBar : public Range {
	GDCLASS(ProgressBar, Range)

protected:
	static void _bind_methods() {}

public:
	ProgressBar();
	~ProgressBar() override;
};

} // namespace godot
