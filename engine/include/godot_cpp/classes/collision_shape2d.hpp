#pragma once

#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/shape2d.hpp>

namespace godot {

// Gives its parent CollisionObject2D a shape, placed by this node's own
// position, rotation and scale.
class CollisionShape2D : public Node2D {
	GDCLASS(CollisionShape2D, Node2D)

	Ref<Shape2D> shape_;
	bool disabled_ = false;

protected:
	static void _bind_methods();

public:
	~CollisionShape2D() override;

	void set_shape(const Ref<Shape2D> &p_shape) { shape_ = p_shape; }
	Ref<Shape2D> get_shape() const { return shape_; }
	void set_disabled(bool p_disabled) { disabled_ = p_disabled; }
	bool is_disabled() const { return disabled_; }
};

} // namespace godot
