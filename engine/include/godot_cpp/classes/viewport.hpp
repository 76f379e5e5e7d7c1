#pragma once

#include <godot_cpp/classes/node.hpp>

namespace godot {

class Viewport : public Node {
	GDCLASS(Viewport, Node)

protected:
	static void _bind_methods() {}

public:
	~Viewport() override;
};

} // namespace godot
