/*
 * Reads a PNG in two independent ways, by hand from the IHDR bytes and through libpng, and accepts
 * it only when both give the same size. The other functions list a folder's PNG files and compare
 * colours channel by channel.
 */
#include "support/png_file.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace qv_test {

std::array<int, 3> PngPicture::at(uint32_t p_x, uint32_t p_y) const {
	if (p_x >= width || p_y >= height) {
		return { -1, -1, -1 };
	}
	// Rows are packed without padding, three bytes to a pixel: with width 4, pixel (1, 2) starts
	// at (2 * 4 + 1) * 3 = 27.
	const size_t index = (static_cast<size_t>(p_y) * width + p_x) * 3;
	return { rgb[index], rgb[index + 1], rgb[index + 2] };
}

PngPicture read_png(const std::filesystem::path &p_path) {
	PngPicture picture;
	std::ifstream in(p_path, std::ios::binary);
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
	// 33 bytes hold the signature (8) and a whole IHDR chunk (25), so the fixed offsets read below
	// stay in bounds.
	if (bytes.size() < 33 || !std::equal(signature, signature + 8, bytes.begin())) {
		picture.error = "no PNG signature";
		return picture;
	}
	if (std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR") {
		picture.error = "the first chunk is not IHDR";
		return picture;
	}
	// PNG stores its integers with the highest byte first: 00 00 01 40 reads as 320.
	const auto be32 = [&](size_t p_at) {
		return (uint32_t(bytes[p_at]) << 24) | (uint32_t(bytes[p_at + 1]) << 16) | (uint32_t(bytes[p_at + 2]) << 8) |
				uint32_t(bytes[p_at + 3]);
	};
	picture.width = be32(16);
	picture.height = be32(20);
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
		picture.error = std::string("libpng: ") + image.message;
		return picture;
	}
	// Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format.
	image.format = PNG_FORMAT_RGB;
	picture.rgb.resize(PNG_IMAGE_SIZE(image));
	if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
		picture.error = std::string("libpng: ") + image.message;
		png_image_free(&image);
		return picture;
	}
	if (image.width != picture.width || image.height != picture.height) {
		picture.error = "the decoded size differs from the IHDR's";
		return picture;
	}
	picture.valid = true;
	return picture;
}

std::vector<std::string> png_names(const std::filesystem::path &p_folder) {
	std::vector<std::string> names;
	std::error_code error;
	// With the error code passed, a folder that cannot be opened gives an empty list instead of an
	// exception.
	for (const auto &entry : std::filesystem::directory_iterator(p_folder, error)) {
		if (entry.path().extension() == ".png") {
			names.push_back(entry.path().filename().string());
		}
	}
	std::sort(names.begin(), names.end());
	return names;
}

std::array<int, 3> to_bytes(const double p_rgb[3]) {
	// Rounds to the nearest integer, halves away from zero: 0.5 gives 127.5 and so 128. Values
	// outside 0 to 1 are not clamped.
	return { static_cast<int>(std::lround(p_rgb[0] * 255)), static_cast<int>(std::lround(p_rgb[1] * 255)),
		static_cast<int>(std::lround(p_rgb[2] * 255)) };
}

bool same_colour(const std::array<int, 3> &p_a, const std::array<int, 3> &p_b) {
	for (size_t i = 0; i < 3; ++i) {
		// A difference of 2 still passes: 128 matches 130 but not 131.
		if (std::abs(p_a[i] - p_b[i]) > 2) {
			return false;
		}
	}
	return true;
}

} // namespace qv_test
