/*
 * Checks a PNG held in memory by decoding it whole with libpng, and hands back its size or a
 * reason for refusal.
 */
#include "core/io/image_loader_png.hpp"

#include <png.h>

#include <vector>

namespace godot::internal {

bool read_png_size(const std::string &p_bytes, PngSize &r_size, std::string &r_reason) {
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (png_image_begin_read_from_memory(&image, p_bytes.data(), p_bytes.size()) == 0) {
		r_reason = image.message;
		png_image_free(&image);
		return false;
	}
	// Widened before multiplying: 65536x65536 would wrap to 0 in 32 bits. The test precedes the
	// pixel buffer, so a small file cannot demand a huge allocation; 8192x8192 is exactly the
	// limit and passes.
	if (static_cast<uint64_t>(image.width) * image.height > MAX_PNG_PIXELS) {
		r_reason = "image too large (" + std::to_string(image.width) + "x" + std::to_string(image.height) + ")";
		png_image_free(&image);
		return false;
	}
	// Decoding the pixels checks the whole file, not only its header.
	image.format = PNG_FORMAT_GRAY;
	std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
	if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
		r_reason = image.message;
		png_image_free(&image);
		return false;
	}
	r_size.width = static_cast<int32_t>(image.width);
	r_size.height = static_cast<int32_t>(image.height);
	return true;
}

} // namespace godot::internal
