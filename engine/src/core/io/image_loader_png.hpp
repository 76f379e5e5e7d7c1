#pragma once

// PNG images: checked by decoding them whole with libpng; the stand-in keeps
// only the size.

#include <cstdint>
#include <string>

namespace godot::internal {

struct PngSize {
	int32_t width = 0;
	int32_t height = 0;
};

// Largest image decoded, in pixels.
constexpr uint64_t MAX_PNG_PIXELS = uint64_t(1) << 26;

// False with libpng's reason when the bytes are not a whole, valid PNG image.
bool read_png_size(const std::string &p_bytes, PngSize &r_size, std::string &r_reason);

} // namespace godot::internal
