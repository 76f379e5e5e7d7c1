/*
 * Loads a PNG resource as a CompressedTexture2D that receives just the width and height read from
 * the file's content. Each failure is logged and gives a null reference, with the reason in
 * r_error if the caller passed one.
 */
#include <godot_cpp/classes/compressed_texture2d.hpp>

#include <standin/text.hpp>
#include "core/io/image_loader_png.hpp"
#include "core/io/resource_loading.hpp"
#include "core/io/engine_log.hpp"

namespace godot {

CompressedTexture2D::~CompressedTexture2D() = default;

namespace internal {

struct CompressedTexture2DAccess {
	static void set_size(CompressedTexture2D *p_texture, int32_t p_width, int32_t p_height) {
		p_texture->width_ = p_width;
		p_texture->height_ = p_height;
	}
};

Ref<Resource> load_png_texture(const String &p_local_path, Error *r_error) {
	std::string content;
	Error error = read_resource_file(p_local_path, content);
	if (error != OK) {
		standin::log_engine_error("Cannot open file '" + standin::utf8(p_local_path) + "'.");
		// A missing file keeps its own code, while every other read failure is reported as
		// ERR_FILE_CANT_OPEN.
		if (r_error != nullptr) {
			*r_error = error == ERR_FILE_NOT_FOUND ? ERR_FILE_NOT_FOUND : ERR_FILE_CANT_OPEN;
		}
		return Ref<Resource>();
	}
	PngSize size;
	std::string reason;
	if (!read_png_size(content, size, reason)) {
		standin::log_engine_error("Error loading image: '" + standin::utf8(p_local_path) + "': " + reason);
		if (r_error != nullptr) {
			*r_error = ERR_FILE_CORRUPT;
		}
		return Ref<Resource>();
	}
	auto *texture = memnew(CompressedTexture2D);
	CompressedTexture2DAccess::set_size(texture, size.width, size.height);
	// The reference takes over the new object, which is freed when its last reference goes.
	return Ref<Resource>(texture);
}

} // namespace internal

} // namespace godot
