#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv_test {

// A PNG file as a reader takes it: the signature, the size its IHDR chunk
// gives, and every pixel decoded by libpng (red, green, blue).
struct PngPicture {
	bool valid = false;
	std::string error; // what is wrong when it is not valid
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> rgb;

	std::array<int, 3> at(uint32_t p_x, uint32_t p_y) const;
};

PngPicture read_png(const std::filesystem::path &p_path);

// The names of the PNG files in the folder, sorted.
std::vector<std::string> png_names(const std::filesystem::path &p_folder);

// A colour given as 0 to 1 channels, as 0 to 255 ones.
std::array<int, 3> to_bytes(const double p_rgb[3]);
// Whether two colours differ by at most a rounding in each channel.
bool same_colour(const std::array<int, 3> &p_a, const std::array<int, 3> &p_b);

} // namespace qv_test
