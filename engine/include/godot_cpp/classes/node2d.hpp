#pragma once

#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace godot {

// A 2D node placed relative to its parent canvas item: moved, turned about
// its origin and scaled.
class Node2D : public CanvasItem {
	GDCLASS(Node2D, CanvasItem)

	Vector2 position_;
	float rotation_ = 0.0f; // radians
	Vector2 scale_ = Vector2(1, 1);

protected:
	static void _bind_methods();

public:
	~Node2D() override;

	void set_position(const Vector2 &p_position) { position_ = p_position; }
	Vector2 get_position() const { return position_; }
	void set_rotation(float p_radians) { rotation_ = p_radians; }
	float get_rotation() const { return rotation_; }
	void set_scale(const Vector2 &p_scale) { scale_ = p_scale; }
	Vector2 get_scale() const { return scale_; }
};

} // namespace godot
