#pragma once

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/variant/color.hpp>

namespace godot {

// The base of everything drawn in 2D. The stand-in draws nothing; it keeps
// the state that code reads back.
class CanvasItem : public Node {
	GDCLASS(CanvasItem, Node)

	bool visible_ = true;
	Color modulate_{ 1, 1, 1, 1 };

protected:
	static void _bind_methods();

public:
	~CanvasItem() override;

	void set_visible(bool p_visible);
	bool is_visible() const;
	// The colour the item and its children are multiplied with.
	void set_modulate(const Color &p_modulate);
	Color get_modulate() const;
};

} // namespace godot
