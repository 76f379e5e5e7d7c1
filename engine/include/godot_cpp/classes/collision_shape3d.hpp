#pragma once

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/shape3d.hpp>

namespace godot {

// Gives its parent CollisionObject3D a shape, placed by this node's own
// transform.
class CollisionShape3D : public Node3D {
	GDCLASS(CollisionShape3D, Node3D)

	Ref<Shape3D> shape_;
	bool disabled_ = false;

protected:
	static void _bind_methods();
	void _notification(int p_what);
	void _standin_local_transform_changed() override;

public:
	~CollisionShape3D() override;

	void set_shape(const Ref<Shape3D> &p_shape);
	Ref<Shape3D> get_shape() const { return shape_; }
	void set_disabled(bool p_enable);
	bool is_disabled() const { return disabled_; }
};

} // namespace godot
