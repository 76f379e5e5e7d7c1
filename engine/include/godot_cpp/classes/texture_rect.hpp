/*
 * Keeps a counted reference to the assigned texture, so the texture stays alive for as long as the
 * control holds it.
 */
#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/texture2d.hpp>

namespace godot {

// A control that shows one texture.
class TextureRect : public Control {
	GDCLASS(TextureRect, Control)

	Ref<Texture2D> texture_;

protected:
	static void _bind_methods();

public:
	TextureRect();
	~TextureRect() override;

	void set_texture(const Ref<Texture2D> &p_texture);
	Ref<Texture2D> get_texture() const;
};

} // namespace godot
