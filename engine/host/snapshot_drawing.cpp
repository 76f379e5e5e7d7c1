/*
 * Draws a view of the game as a PNG: the world from above with a legend beside it, or a screen's
 * controls as boxes over a caption strip. Both writers size a surface, paint from back to front,
 * check the context's status once and pass the surface to write_surface. For the world, frame_of
 * picks the square of ground to show, and the resulting MapFrame turns metres into pixels for the
 * drawing and for world_pixel alike. The helpers share the cairo context, so a path, colour, font
 * or dash set by one still holds in the next.
 */
#include "snapshot_drawing.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace standin::snapshots {

namespace {

constexpr const char *FONT = "DejaVu Sans";

// The world: a square map and a legend beside it.
constexpr double MAP_SIZE = 860.0;
// Added to MAP_SIZE this makes the world picture 1200 pixels wide and 860 high.
constexpr double LEGEND_WIDTH = 340.0;
// Room in metres on each side of a thing. A lone thing asks for 16 m, which the minimum span below
// widens to 30.
constexpr double MAP_PADDING_M = 8.0;
constexpr double MAP_MIN_SPAN_M = 30.0;

// A screen: its window and a caption strip below it.
constexpr double CAPTION_HEIGHT = 30.0;
// Limit for the window part of the picture; the caption strip comes on top, so the image is at
// most 4126 pixels high.
constexpr double MAX_SCREEN_SIDE = 4096.0;

// Channels run from 0 to 1, as cairo takes them.
struct Rgb {
	double r, g, b;
};

constexpr Rgb SEA{ 0.33, 0.52, 0.78 };
constexpr Rgb GROUND{ 0.60, 0.78, 0.47 };
constexpr Rgb INK{ 0.10, 0.10, 0.12 };
constexpr Rgb GOLD{ 1.00, 0.80, 0.05 };
constexpr Rgb SPEAR{ 0.70, 0.10, 0.10 };
constexpr Rgb BLADE{ 0.10, 0.85, 0.90 };

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void set_colour(cairo_t *p_cr, const Rgb &p_colour, double p_alpha = 1.0) {
	cairo_set_source_rgba(p_cr, p_colour.r, p_colour.g, p_colour.b, p_alpha);
}

void set_font(cairo_t *p_cr, double p_size, bool p_bold = false, bool p_italic = false) {
	cairo_select_font_face(p_cr, FONT, p_italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
			p_bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
	cairo_set_font_size(p_cr, p_size);
}

// The advance is how far the pen moves, so blanks at the ends count too. It depends on the font
// set at the time of the call.
double text_width(cairo_t *p_cr, const std::string &p_text) {
	cairo_text_extents_t extents;
	cairo_text_extents(p_cr, p_text.c_str(), &extents);
	return extents.x_advance;
}

// Text with its baseline at (x, y); with a halo, a light outline keeps it
// readable over anything.
void text_at(cairo_t *p_cr, double p_x, double p_y, const std::string &p_text, const Rgb &p_colour, bool p_halo = false) {
	cairo_move_to(p_cr, p_x, p_y);
	if (p_halo) {
		cairo_text_path(p_cr, p_text.c_str());
		cairo_set_source_rgba(p_cr, 1, 1, 1, 0.85);
		cairo_set_line_width(p_cr, 3.5);
		cairo_set_line_join(p_cr, CAIRO_LINE_JOIN_ROUND);
		cairo_stroke(p_cr);
		// The stroke used up the path and the current point, so the fill has to be placed again to
		// land exactly on its halo.
		cairo_move_to(p_cr, p_x, p_y);
	}
	set_colour(p_cr, p_colour);
	cairo_show_text(p_cr, p_text.c_str());
}

// Splits at newlines. An empty text gives no lines at all, an inner empty line is kept, and a
// final newline adds nothing: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string &p_text) {
	std::vector<std::string> lines;
	std::stringstream in(p_text);
	std::string line;
	while (std::getline(in, line)) {
		lines.push_back(line);
	}
	return lines;
}

bool write_surface(cairo_surface_t *p_surface, const std::string &p_path, std::string &r_error) {
	// The temporary file lies in the same folder, so the rename stays within one file system and a
	// reader of p_path does not meet a half-written picture.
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
	// One decimal for the seconds: frame 300 at 5 seconds reads "frame 300, 5.0 s". A text longer
	// than the buffer is cut, not overrun.
	std::snprintf(text, sizeof(text), "frame %lld, %.1f s", static_cast<long long>(p_caption.frame), p_caption.seconds);
	return text;
}

// ---------------------------------------------------------------------------
// The world from above.

// Metres to pixels: the square of the map that shows every thing with some
// room around it (the ground alone when there is nothing on it).
struct MapFrame {
	// The world position, in metres, of the map's top left corner. The same span serves both axes,
	// so shapes on the ground keep their proportions.
	double min_x = 0.0;
	double min_z = 0.0;
	double span = MAP_MIN_SPAN_M;
	double scale = 1.0; // pixels a metre

	double px(double p_x) const { return (p_x - min_x) * scale; }
	// Pixel rows grow downwards, so a larger z lies lower on the map.
	double pz(double p_z) const { return (p_z - min_z) * scale; }
};

// Chooses the square to show. One thing at (10, 0) asks for x 2 to 18 and z -8 to 8; the 16 m
// become the minimum of 30, centred on the thing, so the corner is (-5, -15) and the scale 860 /
// 30, about 28.7 pixels a metre.
MapFrame frame_of(const WorldView &p_view) {
	double min_x = INFINITY, min_z = INFINITY, max_x = -INFINITY, max_z = -INFINITY;
	const auto take = [&](double p_x0, double p_z0, double p_x1, double p_z1) {
		min_x = std::min(min_x, p_x0);
		min_z = std::min(min_z, p_z0);
		max_x = std::max(max_x, p_x1);
		max_z = std::max(max_z, p_z1);
	};
	for (const WorldThing &thing : p_view.things) {
		take(thing.x - MAP_PADDING_M, thing.z - MAP_PADDING_M, thing.x + MAP_PADDING_M, thing.z + MAP_PADDING_M);
	}
	// With things present the ground has no say in the frame, so a large field does not shrink
	// them; its edges may then lie outside the map.
	if (p_view.things.empty()) {
		for (const GroundBox &ground : p_view.ground) {
			take(ground.min_x, ground.min_z, ground.max_x, ground.max_z);
		}
	}
	MapFrame frame;
	// Still infinite means that take never ran: no things and no ground. It sets all four bounds
	// together, so testing one is enough, and the map falls back to 30 m around the origin.
	if (!std::isfinite(min_x)) {
		min_x = min_z = -MAP_MIN_SPAN_M / 2;
		max_x = max_z = MAP_MIN_SPAN_M / 2;
	}
	// The longer side decides, and the shorter one gets the extra room equally on both sides
	// through the centring below.
	frame.span = std::max({ max_x - min_x, max_z - min_z, MAP_MIN_SPAN_M });
	frame.min_x = (min_x + max_x) / 2 - frame.span / 2;
	frame.min_z = (min_z + max_z) / 2 - frame.span / 2;
	frame.scale = MAP_SIZE / frame.span;
	return frame;
}

struct EnemyLook {
	Rgb colour;
	int shape; // 0 square, 1 triangle, 2 circle, 3 diamond
};

// Both the map and the legend take an enemy's look from here, so the two agree. A kind that is not
// in the table gets a grey diamond instead of being dropped.
EnemyLook enemy_look(const std::string &p_kind) {
	static const std::map<std::string, EnemyLook> looks = {
		{ "troll", { { 0.45, 0.30, 0.12 }, 0 } },
		{ "shadowbat", { { 0.30, 0.10, 0.42 }, 1 } },
		{ "balloctopus", { { 0.92, 0.35, 0.62 }, 2 } },
	};
	const auto found = looks.find(p_kind);
	return found != looks.end() ? found->second : EnemyLook{ { 0.45, 0.45, 0.45 }, 3 };
}

// Only builds the path around the centre; the caller fills and strokes it. Here p_r is a nominal
// size: the triangle with radius 8 reaches 9.6 up, 7.2 down and 8.8 to each side.
void shape_path(cairo_t *p_cr, int p_shape, double p_x, double p_y, double p_r) {
	switch (p_shape) {
		case 0:
			cairo_rectangle(p_cr, p_x - p_r, p_y - p_r, 2 * p_r, 2 * p_r);
			break;
		case 1:
			cairo_move_to(p_cr, p_x, p_y - p_r * 1.2);
			cairo_line_to(p_cr, p_x + p_r * 1.1, p_y + p_r * 0.9);
			cairo_line_to(p_cr, p_x - p_r * 1.1, p_y + p_r * 0.9);
			cairo_close_path(p_cr);
			break;
		case 2:
			// cairo_arc draws a line from the current point to its start if there is one, and
			// drawn text leaves one behind. A new sub-path prevents that line.
			cairo_new_sub_path(p_cr);
			cairo_arc(p_cr, p_x, p_y, p_r, 0, 2 * M_PI);
			break;
		default:
			cairo_move_to(p_cr, p_x, p_y - p_r * 1.3);
			cairo_line_to(p_cr, p_x + p_r, p_y);
			cairo_line_to(p_cr, p_x, p_y + p_r * 1.3);
			cairo_line_to(p_cr, p_x - p_r, p_y);
			cairo_close_path(p_cr);
	}
}

void fill_and_outline(cairo_t *p_cr, const Rgb &p_fill, double p_line = 1.5) {
	set_colour(p_cr, p_fill);
	// Keeps the path for the outline; the stroke at the end then clears it, so the next shape
	// starts afresh.
	cairo_fill_preserve(p_cr);
	set_colour(p_cr, INK);
	cairo_set_line_width(p_cr, p_line);
	cairo_stroke(p_cr);
}

// A label's box on the picture, to keep the soldiers' names apart.
struct LabelBox {
	double left, top, right, bottom;
	bool overlaps(const LabelBox &p_other) const {
		// Strict comparisons: boxes that merely share an edge do not overlap.
		return left < p_other.right && p_other.left < right && top < p_other.bottom && p_other.top < bottom;
	}
};

constexpr double SOLDIER_RADIUS = 12.0;

void draw_soldier(cairo_t *p_cr, double p_x, double p_y, const WorldThing &p_thing) {
	double rgb[3];
	soldier_colour(p_thing.colour_index, rgb);
	const Rgb colour{ rgb[0], rgb[1], rgb[2] };
	if (p_thing.local) {
		cairo_arc(p_cr, p_x, p_y, SOLDIER_RADIUS + 5, 0, 2 * M_PI);
		cairo_set_source_rgb(p_cr, 1, 1, 1);
		cairo_set_line_width(p_cr, 3);
		cairo_stroke(p_cr);
	}
	cairo_new_sub_path(p_cr);
	cairo_arc(p_cr, p_x, p_y, SOLDIER_RADIUS, 0, 2 * M_PI);
	fill_and_outline(p_cr, colour, 2);
	// Where it faces: its +z, turned by its heading.
	cairo_move_to(p_cr, p_x, p_y);
	// Heading 0 points to +z, which is down on the picture, and a quarter turn of pi/2 points
	// right to +x. The line is 20.4 pixels long, so 8.4 of them show beyond the circle.
	cairo_line_to(p_cr, p_x + std::sin(p_thing.heading) * SOLDIER_RADIUS * 1.7,
			p_y + std::cos(p_thing.heading) * SOLDIER_RADIUS * 1.7);
	set_colour(p_cr, INK);
	cairo_set_line_width(p_cr, 3);
	cairo_stroke(p_cr);
}

// The player's name above the soldier, or below it, or further up, wherever
// it does not cover a name already written.
void draw_soldier_name(cairo_t *p_cr, double p_x, double p_y, const WorldThing &p_thing, std::vector<LabelBox> &r_placed) {
	// The font must be set before the width is measured, since the box is built from that width.
	set_font(p_cr, 16, true);
	const double width = text_width(p_cr, p_thing.label);
	constexpr double height = 17.0;
	// In order of preference. For a soldier at y 100 the baselines are 80, 134, 63, 151, 46 and
	// 168.
	const double baselines[] = { p_y - SOLDIER_RADIUS - 8, p_y + SOLDIER_RADIUS + 22, p_y - SOLDIER_RADIUS - 8 - height,
		p_y + SOLDIER_RADIUS + 22 + height, p_y - SOLDIER_RADIUS - 8 - 2 * height, p_y + SOLDIER_RADIUS + 22 + 2 * height };
	LabelBox box{};
	for (const double baseline : baselines) {
		// Spans 14 pixels above the baseline to 4 below it, so bottom - 4 gives the baseline back
		// when the name is drawn.
		box = { p_x - width / 2, baseline - height + 3, p_x + width / 2, baseline + 4 };
		if (std::none_of(r_placed.begin(), r_placed.end(), [&](const LabelBox &p_other) { return box.overlaps(p_other); })) {
			break;
		}
	}
	// If no place was free, box holds the last one tried, and the name is written there even over
	// another. Soldiers earlier in the view get the better places.
	r_placed.push_back(box);
	double rgb[3];
	soldier_colour(p_thing.colour_index, rgb);
	// The name in the player's colour, darkened to read on the ground.
	text_at(p_cr, box.left, box.bottom - 4, p_thing.label, { rgb[0] * 0.6, rgb[1] * 0.6, rgb[2] * 0.6 }, true);
}

void draw_thing(cairo_t *p_cr, const MapFrame &p_frame, const WorldThing &p_thing) {
	const double x = p_frame.px(p_thing.x);
	const double y = p_frame.pz(p_thing.z);
	switch (p_thing.kind) {
		case WorldThing::SOLDIER:
			draw_soldier(p_cr, x, y, p_thing);
			break;
		case WorldThing::ENEMY: {
			// An enemy's label is its kind, which is what enemy_look searches by.
			const EnemyLook look = enemy_look(p_thing.label);
			shape_path(p_cr, look.shape, x, y, 8);
			fill_and_outline(p_cr, look.colour);
			break;
		}
		case WorldThing::GOLD:
			shape_path(p_cr, 3, x, y, 5);
			fill_and_outline(p_cr, GOLD, 1);
			break;
		case WorldThing::SPEAR:
			// A cross with a light edge: spears fall onto soldiers and enemies.
			cairo_move_to(p_cr, x - 7, y - 7);
			cairo_line_to(p_cr, x + 7, y + 7);
			cairo_move_to(p_cr, x + 7, y - 7);
			cairo_line_to(p_cr, x - 7, y + 7);
			cairo_set_source_rgb(p_cr, 1, 1, 1);
			cairo_set_line_width(p_cr, 5.5);
			// The same cross is stroked twice, 5.5 wide in white and then 3 wide in red, which
			// leaves 1.25 pixels of white along each side.
			cairo_stroke_preserve(p_cr);
			set_colour(p_cr, SPEAR);
			cairo_set_line_width(p_cr, 3);
			cairo_stroke(p_cr);
			break;
		case WorldThing::BLADE:
			shape_path(p_cr, 2, x, y, 5);
			fill_and_outline(p_cr, BLADE, 1);
			break;
	}
}

void draw_grid(cairo_t *p_cr, const MapFrame &p_frame) {
	// The step grows with the span to keep the lines few: 30 m gives a line every 5 m, 60 m every
	// 10 m and 100 m every 20 m.
	const double step = p_frame.span > 80 ? 20.0 : (p_frame.span > 40 ? 10.0 : 5.0);
	cairo_set_line_width(p_cr, 1);
	set_font(p_cr, 11);
	// Starts at the first multiple of the step inside the map: from -13 with step 5 that is -10.
	// The values are whole numbers, so the comparison with 0 that brightens the axis is exact.
	for (double v = std::ceil(p_frame.min_x / step) * step; v <= p_frame.min_x + p_frame.span; v += step) {
		const double x = p_frame.px(v);
		cairo_move_to(p_cr, x, 0);
		cairo_line_to(p_cr, x, MAP_SIZE);
		cairo_set_source_rgba(p_cr, 1, 1, 1, v == 0 ? 0.6 : 0.25);
		cairo_stroke(p_cr);
		char label[32];
		std::snprintf(label, sizeof(label), "x %g", v);
		text_at(p_cr, x + 3, 13, label, INK, true);
	}
	for (double v = std::ceil(p_frame.min_z / step) * step; v <= p_frame.min_z + p_frame.span; v += step) {
		const double y = p_frame.pz(v);
		cairo_move_to(p_cr, 0, y);
		cairo_line_to(p_cr, MAP_SIZE, y);
		cairo_set_source_rgba(p_cr, 1, 1, 1, v == 0 ? 0.6 : 0.25);
		cairo_stroke(p_cr);
		char label[32];
		std::snprintf(label, sizeof(label), "z %g", v);
		text_at(p_cr, 3, y - 3, label, INK, true);
	}
}

// What a label of the game screen shows, by its name.
std::string readout_caption(const std::string &p_name) {
	static const std::map<std::string, std::string> captions = {
		{ "GoldLabel", "score" },
		{ "TimeRemainingLabel", "time left (s)" },
		{ "LatencyLabel", "latency" },
		{ "FPSCounterLabel", "frame rate" },
	};
	// A label without a caption of its own appears under its node name.
	const auto found = captions.find(p_name);
	return found != captions.end() ? found->second : p_name;
}

// The legend: what the picture is, who plays, what is on the field.
void draw_legend(cairo_t *p_cr, const WorldView &p_view, const MapFrame &p_frame) {
	// From here on y is the baseline of the next line of text, and each entry moves it down by its
	// own height. Symbols are centred 5 pixels above it, at about the middle of the letters.
	const double left = MAP_SIZE + 18;
	double y = 34;
	cairo_set_source_rgb(p_cr, 0.97, 0.97, 0.95);
	// The opaque background also covers whatever ground, grid text or names ran past the map's
	// right edge, so the legend has to be drawn after the map.
	cairo_rectangle(p_cr, MAP_SIZE, 0, LEGEND_WIDTH, MAP_SIZE);
	cairo_fill(p_cr);
	set_font(p_cr, 20, true);
	text_at(p_cr, left, y, p_view.caption.scene, INK);
	y += 24;
	set_font(p_cr, 14);
	text_at(p_cr, left, y, caption_text(p_view.caption), INK);
	y += 20;
	char scale[96];
	std::snprintf(scale, sizeof(scale), "from above, %.0f m across", p_frame.span);
	text_at(p_cr, left, y, scale, INK);
	y += 34;

	// Leaves the regular 14 point font set, which the entries under the heading rely on.
	const auto heading = [&](const std::string &p_text) {
		set_font(p_cr, 15, true);
		text_at(p_cr, left, y, p_text, INK);
		y += 24;
		set_font(p_cr, 14);
	};
	heading("Players");
	for (const WorldThing &thing : p_view.things) {
		if (thing.kind != WorldThing::SOLDIER) {
			continue;
		}
		double rgb[3];
		soldier_colour(thing.colour_index, rgb);
		// The text written just before left a current point, which the arc would otherwise be
		// joined to.
		cairo_new_sub_path(p_cr);
		cairo_arc(p_cr, left + 8, y - 5, 8, 0, 2 * M_PI);
		fill_and_outline(p_cr, { rgb[0], rgb[1], rgb[2] });
		text_at(p_cr, left + 24, y, thing.label + (thing.local ? "  (this player)" : ""), INK);
		y += 22;
	}
	y += 12;

	heading("On the field");
	// Ordered by kind, so the list keeps its order from picture to picture however the things are
	// sorted.
	std::map<std::string, int> enemies;
	// Indexed directly by kind, so a thing's kind has to be a value from 0 to 4.
	int counts[5] = {};
	for (const WorldThing &thing : p_view.things) {
		++counts[thing.kind];
		if (thing.kind == WorldThing::ENEMY) {
			++enemies[thing.label];
		}
	}
	for (const auto &[kind, count] : enemies) {
		const EnemyLook look = enemy_look(kind);
		shape_path(p_cr, look.shape, left + 8, y - 5, 7);
		fill_and_outline(p_cr, look.colour);
		text_at(p_cr, left + 24, y, kind + ": " + std::to_string(count), INK);
		y += 22;
	}
	if (enemies.empty()) {
		text_at(p_cr, left + 24, y, "no enemies", INK);
		y += 22;
	}
	const struct {
		WorldThing::Kind kind;
		const char *name;
	} others[] = { { WorldThing::GOLD, "gold" }, { WorldThing::SPEAR, "falling spears" }, { WorldThing::BLADE, "orbiting blades" } };
	for (const auto &other : others) {
		WorldThing sample;
		sample.kind = other.kind;
		// Lets draw_thing draw the map's own symbol in the legend. At scale 1 the world's origin
		// falls on (left + 8, y - 5): left is 878, so px(0) = (0 + 886) * 1 = 886.
		MapFrame identity;
		identity.min_x = -(left + 8);
		identity.min_z = -(y - 5);
		draw_thing(p_cr, identity, sample);
		set_font(p_cr, 14);
		text_at(p_cr, left + 24, y, std::string(other.name) + ": " + std::to_string(counts[other.kind]), INK);
		y += 22;
	}
	y += 12;

	if (!p_view.readouts.empty()) {
		heading("The screen shows");
		// Stops after ten readouts, or sooner when the next line would reach the picture's lower
		// edge.
		for (size_t i = 0; i < p_view.readouts.size() && i < 10 && y < MAP_SIZE - 10; ++i) {
			const auto &[name, text] = p_view.readouts[i];
			std::string line = readout_caption(name) + ": " + lines_of(text).front();
			if (line.size() > 40) {
				line = line.substr(0, 37) + "...";
			}
			text_at(p_cr, left, y, line, INK);
			y += 20;
		}
	}
}

// ---------------------------------------------------------------------------
// A screen's controls.

constexpr Rgb BUTTON_FILL{ 0.85, 0.90, 0.98 };
constexpr Rgb BUTTON_EDGE{ 0.15, 0.30, 0.60 };
constexpr Rgb DISABLED{ 0.62, 0.62, 0.62 };
constexpr Rgb LABEL_EDGE{ 0.55, 0.70, 0.90 };
constexpr Rgb FOCUS{ 0.95, 0.50, 0.05 };

// The text's lines in the box: left or centred, from the top (or the
// middle, for one line in a box taller than it).
void box_text(cairo_t *p_cr, const ControlBox &p_box, const std::string &p_text, bool p_centred, const Rgb &p_colour) {
	const std::vector<std::string> lines = lines_of(p_text);
	if (lines.empty()) {
		return;
	}
	constexpr double line_height = 18.0;
	const double block = line_height * static_cast<double>(lines.size());
	// A block that fits is centred, a taller one starts 2 pixels below the top; 13 more lead to
	// the first baseline. One line in a box 40 high: (40 - 18) / 2 + 13 = 24 below the box's top.
	double y = p_box.y + (p_box.height > block ? (p_box.height - block) / 2 : 2) + 13;
	for (const std::string &line : lines) {
		const double x = p_centred ? p_box.x + (p_box.width - text_width(p_cr, line)) / 2 : p_box.x + 5;
		text_at(p_cr, x, y, line, p_colour);
		y += line_height;
	}
}

// Each kind finishes the rectangle path made at the start in its own way. The plain 15 point font
// set here is the default that some kinds replace before writing their text.
void draw_box(cairo_t *p_cr, const ControlBox &p_box) {
	const bool sized = p_box.width >= 1 && p_box.height >= 1;
	// The half pixel puts a line one pixel wide onto whole pixels instead of blurring it over two.
	// The width and height lose a pixel to match, and never go below zero.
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
				// A label without a size gets no frame, but its text is still written. The unused
				// path has to be dropped, or the next box would draw it along with its own.
				cairo_new_path(p_cr);
			}
			// Back to solid lines, as the dash pattern would otherwise stay on the context.
			cairo_set_dash(p_cr, nullptr, 0, 0);
			box_text(p_cr, p_box, p_box.text, false, INK);
			break;
		}
		case ControlBox::BUTTON: {
			// Disabled takes precedence over pressed, both here and in the edge colour.
			set_colour(p_cr, p_box.disabled ? Rgb{ 0.92, 0.92, 0.92 } : (p_box.pressed ? Rgb{ 0.65, 0.78, 0.95 } : BUTTON_FILL));
			cairo_fill_preserve(p_cr);
			set_colour(p_cr, p_box.disabled ? DISABLED : BUTTON_EDGE);
			cairo_set_line_width(p_cr, 2);
			cairo_stroke(p_cr);
			std::string text = p_box.text;
			if (p_box.toggle) {
				text = std::string(p_box.pressed ? "[on] " : "[off] ") + text;
			}
			// A button without text shows its node name in small italics, to tell it from a real
			// caption. A toggle does not get here, since its on or off mark is already in the
			// text.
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
			// Focus shows both in the colour and in a line twice as thick.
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
			// The bar fills the inside, 2 pixels in from each edge: a box 104 wide with fraction
			// 0.25 gets a bar of 100 * 0.25 = 25 pixels.
			cairo_rectangle(p_cr, p_box.x + 2, p_box.y + 2, std::max(p_box.width - 4, 0.0) * p_box.fraction,
					std::max(p_box.height - 4, 0.0));
			// Partly transparent, so the outline stays visible where the two meet.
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
			// Keeps a long text within the texture's box. The restore lifts the clip again, which
			// would otherwise cut off the boxes that follow.
			cairo_save(p_cr);
			cairo_rectangle(p_cr, p_box.x, p_box.y, p_box.width, p_box.height);
			cairo_clip(p_cr);
			box_text(p_cr, p_box, p_box.text, true, INK);
			cairo_restore(p_cr);
			break;
		case ControlBox::COLOUR:
			// The colour's own alpha is kept, so controls drawn earlier show through a translucent
			// rectangle.
			cairo_set_source_rgba(p_cr, p_box.colour[0], p_box.colour[1], p_box.colour[2], p_box.colour[3]);
			cairo_fill(p_cr);
			break;
	}
}

} // namespace

void soldier_colour(int p_index, double r_rgb[3]) {
	static const double palette[][3] = {
		{ 0.12, 0.40, 0.95 }, // blue
		{ 0.95, 0.30, 0.10 }, // orange-red
		{ 0.05, 0.70, 0.30 }, // green
		{ 0.75, 0.20, 0.85 }, // violet
	};
	// Colours repeat after four players: index 5 gets the orange-red of index 1. A negative index
	// wraps round in the unsigned conversion and still lands in the table, -1 on violet.
	const double *colour = palette[static_cast<size_t>(p_index) % 4];
	std::copy(colour, colour + 3, r_rgb);
}

// Gives the pixel at which write_world_picture puts a world position. It works the frame out anew
// from the view, so it has to be given the same view as the picture.
void world_pixel(const WorldView &p_view, double p_x, double p_z, double &r_px, double &r_py) {
	const MapFrame frame = frame_of(p_view);
	r_px = frame.px(p_x);
	r_py = frame.pz(p_z);
}

void release_drawing_caches() {
	// To be called when no surface or context is left, as it discards data they use. Cairo's font
	// caches hold fontconfig objects, so they go before FcFini.
	cairo_debug_reset_static_data();
	FcFini();
}

void enemy_colour(const std::string &p_kind, double r_rgb[3]) {
	const Rgb colour = enemy_look(p_kind).colour;
	r_rgb[0] = colour.r;
	r_rgb[1] = colour.g;
	r_rgb[2] = colour.b;
}

bool write_world_picture(const WorldView &p_view, const std::string &p_path, std::string &r_error) {
	const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(MAP_SIZE + LEGEND_WIDTH),
								  static_cast<int>(MAP_SIZE)),
			&cairo_surface_destroy);
	const Context context(cairo_create(surface.get()), &cairo_destroy);
	cairo_t *cr = context.get();
	// One frame for the ground, the grid, the things and the names, so they all line up.
	const MapFrame frame = frame_of(p_view);
	set_colour(cr, SEA);
	cairo_paint(cr);
	for (const GroundBox &ground : p_view.ground) {
		cairo_rectangle(cr, frame.px(ground.min_x), frame.pz(ground.min_z), (ground.max_x - ground.min_x) * frame.scale,
				(ground.max_z - ground.min_z) * frame.scale);
		set_colour(cr, GROUND);
		cairo_fill(cr);
	}
	draw_grid(cr, frame);
	// What lies on the ground first, then who walks on it, then what falls
	// and flies, and the players' names on top.
	for (const WorldThing::Kind kind : { WorldThing::GOLD, WorldThing::ENEMY, WorldThing::SOLDIER, WorldThing::BLADE,
				 WorldThing::SPEAR }) {
		// One pass over the view for each kind gives the layers; within a kind, later things lie
		// on top. A kind missing from the list above would not be drawn.
		for (const WorldThing &thing : p_view.things) {
			if (thing.kind == kind) {
				draw_thing(cr, frame, thing);
			}
		}
	}
	// Collects the boxes of the names written so far, so that each new name can avoid them.
	std::vector<LabelBox> placed;
	for (const WorldThing &thing : p_view.things) {
		if (thing.kind == WorldThing::SOLDIER) {
			draw_soldier_name(cr, frame.px(thing.x), frame.pz(thing.z), thing, placed);
		}
	}
	draw_legend(cr, p_view, frame);
	// A cairo context keeps its first error and ignores later drawing calls, so one check at the
	// end covers everything. The surface need not show that error, and without the check an
	// unfinished picture could be saved.
	if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
		r_error = std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr));
		return false;
	}
	return write_surface(surface.get(), p_path, r_error);
}

bool write_screen_picture(const ScreenView &p_view, const std::string &p_path, std::string &r_error) {
	// The window, grown to show controls that reach past it.
	double width = std::max(p_view.width, 320.0);
	double height = std::max(p_view.height, 240.0);
	// Only the right and lower edges grow: in a window 1152 wide, a box that ends at x 1300 makes
	// the picture 1300 wide. What lies left of or above the origin is cut off.
	for (const ControlBox &box : p_view.boxes) {
		width = std::max(width, box.x + box.width);
		height = std::max(height, box.y + box.height);
	}
	width = std::min(width, MAX_SCREEN_SIDE);
	height = std::min(height, MAX_SCREEN_SIDE);
	const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
								  static_cast<int>(std::ceil(height + CAPTION_HEIGHT))),
			&cairo_surface_destroy);
	const Context context(cairo_create(surface.get()), &cairo_destroy);
	cairo_t *cr = context.get();
	// Outside the window: grey; the window: white.
	cairo_set_source_rgb(cr, 0.80, 0.80, 0.80);
	cairo_paint(cr);
	cairo_rectangle(cr, 0, 0, p_view.width, p_view.height);
	cairo_set_source_rgb(cr, 1, 1, 1);
	cairo_fill(cr);
	// In the view's order, so a later box covers an earlier one.
	for (const ControlBox &box : p_view.boxes) {
		draw_box(cr, box);
	}
	// Drawn after the boxes, so the strip stays readable even when the size limit cut a tall
	// screen and controls run on beneath it.
	cairo_rectangle(cr, 0, height, width, CAPTION_HEIGHT);
	set_colour(cr, INK);
	cairo_fill(cr);
	set_font(cr, 15, true);
	text_at(cr, 10, height + 20, p_view.caption.scene, { 1, 1, 1 });
	// Measured while the bold font of the scene's name is still set; after the next line the width
	// would come out for the wrong font.
	const double after = 10 + text_width(cr, p_view.caption.scene) + 16;
	set_font(cr, 14);
	char size[64];
	std::snprintf(size, sizeof(size), ", window %.0f x %.0f", p_view.width, p_view.height);
	text_at(cr, after, height + 20, caption_text(p_view.caption) + size, { 0.85, 0.85, 0.85 });
	if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
		r_error = std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr));
		return false;
	}
	return write_surface(surface.get(), p_path, r_error);
}

} // namespace standin::snapshots
