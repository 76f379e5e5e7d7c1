#pragma once

#include <godot_cpp/classes/texture.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <cstdint>

namespace godot {

// A two-dimensional texture. The stand-in keeps only its size.
class Texture2D : public Texture {
	GDCLASS(Texture2D, Texture)

protected:
	static void _bind_methods();

public:
	~Texture2D() override;

	virtual int32_t _get_width() const;
	virtual int32_t _get_height() const;

	int32_t get_width() const;
	int32_t get_height() const;
	Vector2 get_size() const;
};

} // namespace godot
