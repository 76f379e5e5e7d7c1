#pragma once

#include <godot_cpp/classes/geometry_instance3d.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// A line of text placed in 3D space.
class Label3D : public GeometryInstance3D {
	GDCLASS(Label3D, GeometryInstance3D)

	String text_;

protected:
	static void _bind_methods();

public:
	~Label3D() override;

	void set_text(const String &p_text) { text_ = p_text; }
	String get_text() const { return text_; }
};

} // namespace godot
