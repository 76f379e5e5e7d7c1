/*
 * Cairo helpers for making a picture: selecting colour and font, measuring and drawing text,
 * splitting it into lines, and saving the finished surface. Text is measured and drawn in the font
 * last set on the context, so set_font has to come before text_width and text_at.
 * release_drawing_caches belongs at the very end, when no surface or context is alive.
 */
#include "snapshot_cairo.hpp"
#include "snapshot_drawing.hpp"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace standin::snapshots {

void set_colour(cairo_t *p_cr, const Rgb &p_colour, double p_alpha) {
	cairo_set_source_rgba(p_cr, p_colour.r, p_colour.g, p_colour.b, p_alpha);
}

void set_font(cairo_t *p_cr, double p_size, bool p_bold, bool p_italic) {
	cairo_select_font_face(p_cr, FONT, p_italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
			p_bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
	cairo_set_font_size(p_cr, p_size);
}

double text_width(cairo_t *p_cr, const std::string &p_text) {
	cairo_text_extents_t extents;
	cairo_text_extents(p_cr, p_text.c_str(), &extents);
	return extents.x_advance;
}

// Text with its baseline at (x, y); with a halo, a light outline keeps it
// readable over anything.
void text_at(cairo_t *p_cr, double p_x, double p_y, const std::string &p_text, const Rgb &p_colour, bool p_halo) {
	cairo_move_to(p_cr, p_x, p_y);
	if (p_halo) {
		cairo_text_path(p_cr, p_text.c_str());
		cairo_set_source_rgba(p_cr, 1, 1, 1, 0.85);
		cairo_set_line_width(p_cr, 3.5);
		cairo_set_line_join(p_cr, CAIRO_LINE_JOIN_ROUND);
		cairo_stroke(p_cr);
		// Stroking the outline cleared the path and its current point, so the start is set again
		// for the fill.
		cairo_move_to(p_cr, p_x, p_y);
	}
	set_colour(p_cr, p_colour);
	cairo_show_text(p_cr, p_text.c_str());
}

std::vector<std::string> lines_of(const std::string &p_text) {
	std::vector<std::string> lines;
	std::stringstream in(p_text);
	std::string line;
	// An empty text gives no lines, and a final newline adds none: "a\n" is one line.
	while (std::getline(in, line)) {
		lines.push_back(line);
	}
	return lines;
}

bool write_surface(cairo_surface_t *p_surface, const std::string &p_path, std::string &r_error) {
	// The picture gets its real name only when complete, so a failed write leaves an earlier
	// picture at p_path as it was.
	const std::string temporary = p_path + ".partial";
	const cairo_status_t status = cairo_surface_write_to_png(p_surface, temporary.c_str());
	if (status != CAIRO_STATUS_SUCCESS) {
		r_error = "cannot write " + temporary + ": " + cairo_status_to_string(status);
		std::filesystem::remove(temporary);
		return false;
	}
	std::error_code error;
	std::filesystem::rename(temporary, p_path, error);
	if (error) {
		r_error = "cannot write " + p_path + ": " + error.message();
		return false;
	}
	return true;
}

std::string caption_text(const Caption &p_caption) {
	char text[160];
	std::snprintf(text, sizeof(text), "frame %lld, %.1f s", static_cast<long long>(p_caption.frame), p_caption.seconds);
	return text;
}

void release_drawing_caches() {
	// Cairo lets go of its cached fonts first, as they hold fontconfig objects that FcFini is
	// about to tear down.
	cairo_debug_reset_static_data();
	FcFini();
}

} // namespace standin::snapshots
