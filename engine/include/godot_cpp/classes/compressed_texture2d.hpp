#pragma once

#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <cstdint>

namespace godot {

namespace internal {
struct CompressedTexture2DAccess;
}

// The texture that loading an image file of the project gives.
class CompressedTexture2D : public Texture2D {
	GDCLASS(CompressedTexture2D, Texture2D)

	friend struct internal::CompressedTexture2DAccess;

	int32_t width_ = 0;
	int32_t height_ = 0;

protected:
	static void _bind_methods() {}

public:
	~CompressedTexture2D() override;

	int32_t _get_width() const override { return width_; }
	int32_t _get_height() const override { return height_; }
};

} // namespace godot
