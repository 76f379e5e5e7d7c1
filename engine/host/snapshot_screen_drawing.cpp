// A screen's picture: its window, each visible control a box at its
// rectangle with its text, and a caption strip below.

#include "snapshot_cairo.hpp"
#include "snapshot_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace standin::snapshots {

namespace {

// A screen: its window and a caption strip below it.
constexpr double CAPTION_HEIGHT = 30.0;
// Bounds the drawn area; the caption strip is added after it, so a picture is at most 4096 by 4126
// pixels.
constexpr double MAX_SCREEN_SIDE = 4096.0;


constexpr Rgb BUTTON_FILL{ 0.85, 0.90, 0.98 };
constexpr Rgb BUTTON_EDGE{ 0.15, 0.30, 0.60 };
constexpr Rgb DISABLED{ 0.62, 0.62, 0.62 };
constexpr Rgb LABEL_EDGE{ 0.55, 0.70, 0.90 };
constexpr Rgb FOCUS{ 0.95, 0.50, 0.05 };

// The text's lines in the box: left or centred, from the top (or the
// middle, for one line in a box taller than it).
void box_text(cairo_t *p_cr, const ControlBox &p_box, const std::string &p_text, bool p_centred, const Rgb &p_colour) {
	// A baseline lies 13 pixels under the top of its line. One line in a box at y 100 and 30 high
	// lands at 100 + (30 - 18) / 2 + 13 = 119. A block that does not fit starts 2 pixels from the
	// top and runs on downwards. Centring measures with the current font, so callers set the font
	// first.
	const std::vector<std::string> lines = lines_of(p_text);
	if (lines.empty()) {
		return;
	}
	constexpr double line_height = 18.0;
	const double block = line_height * static_cast<double>(lines.size());
	double y = p_box.y + (p_box.height > block ? (p_box.height - block) / 2 : 2) + 13;
	for (const std::string &line : lines) {
		const double x = p_centred ? p_box.x + (p_box.width - text_width(p_cr, line)) / 2 : p_box.x + 5;
		text_at(p_cr, x, y, line, p_colour);
		y += line_height;
	}
}

// The outline is put on the path before the switch, so each case has to use it up with a fill or a
// stroke, or drop it; otherwise it would be drawn again with the next shape.
void draw_box(cairo_t *p_cr, const ControlBox &p_box) {
	const bool sized = p_box.width >= 1 && p_box.height >= 1;
	// The half pixel puts a line of width 1 on whole pixels: x 10 and width 20 give a path from
	// 10.5 to 29.5, which inks 10 to 30.
	cairo_rectangle(p_cr, p_box.x + 0.5, p_box.y + 0.5, std::max(p_box.width - 1, 0.0), std::max(p_box.height - 1, 0.0));
	cairo_set_dash(p_cr, nullptr, 0, 0);
	set_font(p_cr, 15);
	switch (p_box.kind) {
		case ControlBox::PANEL:
			cairo_set_source_rgb(p_cr, 0.78, 0.78, 0.78);
			cairo_set_line_width(p_cr, 1);
			cairo_stroke(p_cr);
			break;
		case ControlBox::LABEL: {
			const double dash[] = { 4, 3 };
			cairo_set_dash(p_cr, dash, 2, 0);
			set_colour(p_cr, LABEL_EDGE);
			cairo_set_line_width(p_cr, 1);
			if (sized) {
				cairo_stroke(p_cr);
			} else {
				// A label without a size gets no outline, but its text is still written.
				cairo_new_path(p_cr);
			}
			cairo_set_dash(p_cr, nullptr, 0, 0);
			box_text(p_cr, p_box, p_box.text, false, INK);
			break;
		}
		case ControlBox::BUTTON: {
			// Disabled wins over pressed, here and in the edge and the text.
			set_colour(p_cr, p_box.disabled ? Rgb{ 0.92, 0.92, 0.92 } : (p_box.pressed ? Rgb{ 0.65, 0.78, 0.95 } : BUTTON_FILL));
			cairo_fill_preserve(p_cr);
			set_colour(p_cr, p_box.disabled ? DISABLED : BUTTON_EDGE);
			cairo_set_line_width(p_cr, 2);
			cairo_stroke(p_cr);
			std::string text = p_box.text;
			// With its prefix a toggle's text is never empty, so the fallback to the node's name
			// below serves plain buttons only.
			if (p_box.toggle) {
				text = std::string(p_box.pressed ? "[on] " : "[off] ") + text;
			}
			if (text.empty()) {
				text = p_box.name;
				set_font(p_cr, 12, false, true);
			} else {
				set_font(p_cr, 15, true);
			}
			box_text(p_cr, p_box, text, true, p_box.disabled ? DISABLED : INK);
			break;
		}
		case ControlBox::LINE_EDIT:
		case ControlBox::LIST:
			cairo_set_source_rgb(p_cr, 1, 1, 1);
			cairo_fill_preserve(p_cr);
			set_colour(p_cr, p_box.focused ? FOCUS : INK);
			cairo_set_line_width(p_cr, p_box.focused ? 3 : 1.5);
			cairo_stroke(p_cr);
			if (p_box.placeholder) {
				set_font(p_cr, 15, false, true);
			}
			box_text(p_cr, p_box, p_box.text, false, p_box.placeholder || p_box.disabled ? DISABLED : INK);
			break;
		case ControlBox::RANGE:
			cairo_set_source_rgb(p_cr, 1, 1, 1);
			cairo_fill_preserve(p_cr);
			set_colour(p_cr, INK);
			cairo_set_line_width(p_cr, 1.5);
			cairo_stroke(p_cr);
			// The bar lies 2 pixels inside the frame and relies on a fraction from 0 to 1. A range
			// 104 wide at 0.25 gets a bar of 100 * 0.25 = 25 pixels.
			cairo_rectangle(p_cr, p_box.x + 2, p_box.y + 2, std::max(p_box.width - 4, 0.0) * p_box.fraction,
					std::max(p_box.height - 4, 0.0));
			set_colour(p_cr, BUTTON_EDGE, 0.6);
			cairo_fill(p_cr);
			break;
		case ControlBox::TEXTURE:
			cairo_set_source_rgb(p_cr, 0.93, 0.93, 0.88);
			cairo_fill_preserve(p_cr);
			cairo_set_source_rgb(p_cr, 0.6, 0.6, 0.55);
			cairo_set_line_width(p_cr, 1);
			cairo_stroke(p_cr);
			cairo_move_to(p_cr, p_box.x, p_box.y);
			cairo_line_to(p_cr, p_box.x + p_box.width, p_box.y + p_box.height);
			cairo_move_to(p_cr, p_box.x + p_box.width, p_box.y);
			cairo_line_to(p_cr, p_box.x, p_box.y + p_box.height);
			cairo_stroke(p_cr);
			set_font(p_cr, 11);
			// The clip keeps a long file name inside the texture's rectangle; the restore lifts it
			// again, or later boxes would be cut to this one.
			cairo_save(p_cr);
			cairo_rectangle(p_cr, p_box.x, p_box.y, p_box.width, p_box.height);
			cairo_clip(p_cr);
			box_text(p_cr, p_box, p_box.text, true, INK);
			cairo_restore(p_cr);
			break;
		case ControlBox::COLOUR:
			cairo_set_source_rgba(p_cr, p_box.colour[0], p_box.colour[1], p_box.colour[2], p_box.colour[3]);
			cairo_fill(p_cr);
			break;
	}
}

} // namespace

bool write_screen_picture(const ScreenView &p_view, const std::string &p_path, std::string &r_error) {
	// The window, grown to show controls that reach past it.
	double width = std::max(p_view.width, 320.0);
	double height = std::max(p_view.height, 240.0);
	// The picture grows to the right and downwards only; what lies at negative coordinates falls
	// outside it.
	for (const ControlBox &box : p_view.boxes) {
		width = std::max(width, box.x + box.width);
		height = std::max(height, box.y + box.height);
	}
	width = std::min(width, MAX_SCREEN_SIDE);
	height = std::min(height, MAX_SCREEN_SIDE);
	// Declared before the context, so the context is released first.
	const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
								  static_cast<int>(std::ceil(height + CAPTION_HEIGHT))),
			&cairo_surface_destroy);
	const Context context(cairo_create(surface.get()), &cairo_destroy);
	cairo_t *cr = context.get();
	// Outside the window: grey; the window: white.
	cairo_set_source_rgb(cr, 0.80, 0.80, 0.80);
	cairo_paint(cr);
	// Only the window's own size is painted white, so controls that reach past it stand out on the
	// grey.
	cairo_rectangle(cr, 0, 0, p_view.width, p_view.height);
	cairo_set_source_rgb(cr, 1, 1, 1);
	cairo_fill(cr);
	for (const ControlBox &box : p_view.boxes) {
		draw_box(cr, box);
	}
	cairo_rectangle(cr, 0, height, width, CAPTION_HEIGHT);
	set_colour(cr, INK);
	cairo_fill(cr);
	set_font(cr, 15, true);
	text_at(cr, 10, height + 20, p_view.caption.scene, { 1, 1, 1 });
	// Has to be measured while the scene's larger font is still set, since the rest of the caption
	// starts 16 pixels after it.
	const double after = 10 + text_width(cr, p_view.caption.scene) + 16;
	set_font(cr, 14);
	char size[64];
	std::snprintf(size, sizeof(size), ", window %.0f x %.0f", p_view.width, p_view.height);
	text_at(cr, after, height + 20, caption_text(p_view.caption) + size, { 0.85, 0.85, 0.85 });
	// A cairo context that fails stays in its error state and ignores further drawing, so one
	// check at the end covers the calls above.
	if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
		r_error = std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr));
		return false;
	}
	return write_surface(surface.get(), p_path, r_error);
}

} // namespace standin::snapshots
