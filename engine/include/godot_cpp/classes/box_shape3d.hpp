#pragma once

#include <godot_cpp/classes/shape3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace godot {

// A box centred on its origin; the size is the whole width, height and depth.
class BoxShape3D : public Shape3D {
	GDCLASS(BoxShape3D, Shape3D)

	Vector3 size_ = Vector3(1, 1, 1);

protected:
	static void _bind_methods();

public:
	~BoxShape3D() override;

	void set_size(const Vector3 &p_size);
	Vector3 get_size() const { return size_; }
};

} // namespace godot
