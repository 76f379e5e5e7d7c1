#pragma once

#include <godot_cpp/classes/button.hpp>

namespace godot {

// An on/off switch: a button in toggle mode from the start.
class CheckButton : public Button {
	GDCLASS(CheckButton, Button)

protected:
	static void _bind_methods() {}

public:
	CheckButton();
	~CheckButton() override;
};

} // namespace godot
