#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void TextureRect::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_texture", "texture"), &TextureRect::set_texture);
	ClassDB::bind_method(D_METHOD("get_texture"), &TextureRect::get_texture);
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "texture"), "set_texture", "get_texture");
}

// As in the engine, an image takes touches and passes them on to its parents.
TextureRect::TextureRect() {
	set_mouse_filter(MOUSE_FILTER_PASS);
}

TextureRect::~TextureRect() = default;

void TextureRect::set_texture(const Ref<Texture2D> &p_texture) {
	texture_ = p_texture;
}

Ref<Texture2D> TextureRect::get_texture() const {
	return texture_;
}

} // namespace godot
