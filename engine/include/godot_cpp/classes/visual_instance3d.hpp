#pragma once

#include <godot_cpp/classes/node3d.hpp>

namespace godot {

// Base of the 3D nodes that are drawn; the headless engine draws nothing.
class VisualInstance3D : public Node3D {
	GDCLASS(VisualInstance3D, Node3D)

protected:
	static void _bind_methods() {}

public:
	~VisualInstance3D() override;
};

} // namespace godot
