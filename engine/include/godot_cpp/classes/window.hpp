/*
 * The viewport type that SceneTree uses for its root node.
 */
#pragma once

#include <godot_cpp/classes/viewport.hpp>

namespace godot {

class Window : public Viewport {
	GDCLASS(Window, Viewport)

protected:
	static void _bind_methods() {}

public:
	~Window() override;
};

} // namespace godot
