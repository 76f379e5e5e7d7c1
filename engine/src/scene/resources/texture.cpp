/*
 * Answers size queries in two layers: the public getters forward to the underscored ones, whose
 * defaults here are 0, and get_size is built from the public getters.
 */
#include <godot_cpp/classes/texture.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

Texture::~Texture() = default;

void Texture2D::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_width"), &Texture2D::get_width);
	ClassDB::bind_method(D_METHOD("get_height"), &Texture2D::get_height);
	ClassDB::bind_method(D_METHOD("get_size"), &Texture2D::get_size);
}

Texture2D::~Texture2D() = default;

int32_t Texture2D::_get_width() const {
	return 0;
}

int32_t Texture2D::_get_height() const {
	return 0;
}

int32_t Texture2D::get_width() const {
	return _get_width();
}

int32_t Texture2D::get_height() const {
	return _get_height();
}

Vector2 Texture2D::get_size() const {
	// Going through the getters keeps all three answers in agreement: 64 and 32 give (64, 32).
	return Vector2(static_cast<real_t>(get_width()), static_cast<real_t>(get_height()));
}

} // namespace godot
