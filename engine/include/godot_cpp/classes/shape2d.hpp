#pragma once

#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/variant/vector2.hpp>

namespace godot {

// A 2D shape, placed by the CollisionShape2D that holds it.
class Shape2D : public Resource {
	GDCLASS(Shape2D, Resource)

protected:
	static void _bind_methods() {}

public:
	~Shape2D() override;

	// Stand-in: whether a point in the shape's own coordinates lies inside.
	virtual bool _standin_has_point(const Vector2 &p_point) const;
};

} // namespace godot
