#pragma once

#include <godot_cpp/classes/node.hpp>

namespace godot {

// The base of everything drawn in 2D. The stand-in draws nothing; it keeps
// the state that code reads back.
class CanvasItem : public Node {
	GDCLASS(CanvasItem, Node)

	bool visible_ = true;

protected:
	static void _bind_methods();

public:
	~CanvasItem() override;

	void set_visible(bool p_visible);
	bool is_visible() const;
};

} // namespace godot
