#pragma once

#include <godot_cpp/classes/node.hpp>

#include <cstdint>

namespace godot {

// A canvas of its own for the 2D items below it, drawn (and hit by the
// pointer) above the layers with lower numbers; the viewport's own canvas is
// layer 0. Hidden, it hides its items.
class CanvasLayer : public Node {
	GDCLASS(CanvasLayer, Node)

	int32_t layer_ = 1;
	bool visible_ = true;

protected:
	static void _bind_methods();

public:
	~CanvasLayer() override;

	void set_layer(int32_t p_layer) { layer_ = p_layer; }
	int32_t get_layer() const { return layer_; }
	void set_visible(bool p_visible) { visible_ = p_visible; }
	bool is_visible() const { return visible_; }
	void show() { set_visible(true); }
	void hide() { set_visible(false); }
};

} // namespace godot
