#pragma once

#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/texture2d.hpp>

namespace godot {

// A 2D node that shows one texture.
class Sprite2D : public Node2D {
	GDCLASS(Sprite2D, Node2D)

	Ref<Texture2D> texture_;

protected:
	static void _bind_methods();

public:
	~Sprite2D() override;

	void set_texture(const Ref<Texture2D> &p_texture) { texture_ = p_texture; }
	Ref<Texture2D> get_texture() const { return texture_; }
};

} // namespace godot
