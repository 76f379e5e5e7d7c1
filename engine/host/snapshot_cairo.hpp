#pragma once

// What the world's and the screens' pictures share: colours, the font and
// text, and the writing of a finished picture.

#include "snapshot_model.hpp"

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace standin::snapshots {

inline constexpr const char *FONT = "DejaVu Sans";

struct Rgb {
	double r, g, b;
};

inline constexpr Rgb INK{ 0.10, 0.10, 0.12 };

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Sets the source colour.
void set_colour(cairo_t *p_cr, const Rgb &p_colour, double p_alpha = 1.0);
// Selects the pictures' font at the size.
void set_font(cairo_t *p_cr, double p_size, bool p_bold = false, bool p_italic = false);
double text_width(cairo_t *p_cr, const std::string &p_text);
// Text with its baseline at (x, y); with a halo, a light outline keeps it
// readable over anything.
void text_at(cairo_t *p_cr, double p_x, double p_y, const std::string &p_text, const Rgb &p_colour, bool p_halo = false);
std::vector<std::string> lines_of(const std::string &p_text);
// Writes the surface as a PNG file through a temporary file beside it.
bool write_surface(cairo_surface_t *p_surface, const std::string &p_path, std::string &r_error);
// "frame N, S s".
std::string caption_text(const Caption &p_caption);

} // namespace standin::snapshots
