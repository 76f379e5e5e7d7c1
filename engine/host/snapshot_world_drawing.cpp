// The world from above: the ground, a metre grid, every thing on the field
// by its kind, the soldiers' names, and a legend beside the map.

#include "snapshot_cairo.hpp"
#include "snapshot_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace standin::snapshots {

namespace {

// The world: a square map and a legend beside it.
constexpr double MAP_SIZE = 860.0;
// Together with the map this makes each world picture 1200 by 860 pixels.
constexpr double LEGEND_WIDTH = 340.0;
constexpr double MAP_PADDING_M = 8.0;
constexpr double MAP_MIN_SPAN_M = 30.0;

constexpr Rgb SEA{ 0.33, 0.52, 0.78 };
constexpr Rgb GROUND{ 0.60, 0.78, 0.47 };
constexpr Rgb GOLD{ 1.00, 0.80, 0.05 };
constexpr Rgb SPEAR{ 0.70, 0.10, 0.10 };
constexpr Rgb BLADE{ 0.10, 0.85, 0.90 };


// Metres to pixels: the square of the map that shows every thing with some
// room around it (the ground alone when there is nothing on it).
struct MapFrame {
	double min_x = 0.0;
	double min_z = 0.0;
	double span = MAP_MIN_SPAN_M;
	double scale = 1.0; // pixels a metre

	// Nothing is clamped here: a point outside the frame gives a negative pixel or one beyond
	// MAP_SIZE.
	double px(double p_x) const { return (p_x - min_x) * scale; }
	double pz(double p_z) const { return (p_z - min_z) * scale; }
};

// Each thing claims a square of 8 m to every side. A lone soldier at (10, 4) claims x 2 to 18 and
// z -4 to 12; that is 16 m, so the span is raised to 30, the corner becomes (-5, -11) and the
// scale 860 / 30 = 28.7 pixels a metre. The soldier lands at (430, 430), the middle of the map.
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
	if (p_view.things.empty()) {
		for (const GroundBox &ground : p_view.ground) {
			take(ground.min_x, ground.min_z, ground.max_x, ground.max_z);
		}
	}
	MapFrame frame;
	// Still infinite means that nothing was taken, neither things nor ground; the frame is then 30
	// m around the origin.
	if (!std::isfinite(min_x)) {
		min_x = min_z = -MAP_MIN_SPAN_M / 2;
		max_x = max_z = MAP_MIN_SPAN_M / 2;
	}
	// One span serves both axes, so that a metre is as long across as down; the shorter axis gets
	// the extra room evenly on both sides.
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

// An unknown kind gets a grey diamond, which includes the "enemy" that the reading gives an enemy
// without a scene file.
EnemyLook enemy_look(const std::string &p_kind) {
	static const std::map<std::string, EnemyLook> looks = {
		{ "troll", { { 0.45, 0.30, 0.12 }, 0 } },
		{ "shadowbat", { { 0.30, 0.10, 0.42 }, 1 } },
		{ "balloctopus", { { 0.92, 0.35, 0.62 }, 2 } },
	};
	const auto found = looks.find(p_kind);
	return found != looks.end() ? found->second : EnemyLook{ { 0.45, 0.45, 0.45 }, 3 };
}

// Only lays the path, centred on the point, and leaves the painting to the caller. p_r is a
// nominal radius, stretched for the pointed shapes: with 10, the triangle reaches 12 up, 9 down
// and 11 to each side, and the diamond 13 up and down.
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
			// cairo_arc draws a line from the current point, if there is one, to its start; the
			// new sub-path prevents that stray line.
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

// The fill must preserve the path, or the stroke would have nothing left to outline. The stroke
// then clears it for the next shape.
void fill_and_outline(cairo_t *p_cr, const Rgb &p_fill, double p_line = 1.5) {
	set_colour(p_cr, p_fill);
	cairo_fill_preserve(p_cr);
	set_colour(p_cr, INK);
	cairo_set_line_width(p_cr, p_line);
	cairo_stroke(p_cr);
}

// A label's box on the picture, to keep the soldiers' names apart.
struct LabelBox {
	double left, top, right, bottom;
	// Strict comparisons, so boxes that merely touch do not overlap: 0 to 10 and 10 to 20 are
	// apart.
	bool overlaps(const LabelBox &p_other) const {
		return left < p_other.right && p_other.left < right && top < p_other.bottom && p_other.top < bottom;
	}
};

constexpr double SOLDIER_RADIUS = 12.0;

void draw_soldier(cairo_t *p_cr, double p_x, double p_y, const WorldThing &p_thing) {
	double rgb[3];
	soldier_colour(p_thing.colour_index, rgb);
	const Rgb colour{ rgb[0], rgb[1], rgb[2] };
	// The ring around the local soldier covers radii 15.5 to 18.5, clear of the soldier's own
	// outline, which ends at 13.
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
	// The map has x to the right and z downwards, so sine goes to x and cosine to y without a
	// change of sign. Heading 0 points down and a quarter turn (pi / 2) points right. The line is
	// 12 * 1.7 = 20.4 pixels long, so it sticks out of the disc.
	cairo_line_to(p_cr, p_x + std::sin(p_thing.heading) * SOLDIER_RADIUS * 1.7,
			p_y + std::cos(p_thing.heading) * SOLDIER_RADIUS * 1.7);
	set_colour(p_cr, INK);
	cairo_set_line_width(p_cr, 3);
	cairo_stroke(p_cr);
}

// The player's name above the soldier, or below it, or further up, wherever
// it does not cover a name already written.
void draw_soldier_name(cairo_t *p_cr, double p_x, double p_y, const WorldThing &p_thing, std::vector<LabelBox> &r_placed) {
	set_font(p_cr, 16, true);
	const double width = text_width(p_cr, p_thing.label);
	constexpr double height = 17.0;
	// In order of preference. For a soldier at height y they are y - 20, y + 34, y - 37, y + 51, y
	// - 54 and y + 68.
	const double baselines[] = { p_y - SOLDIER_RADIUS - 8, p_y + SOLDIER_RADIUS + 22, p_y - SOLDIER_RADIUS - 8 - height,
		p_y + SOLDIER_RADIUS + 22 + height, p_y - SOLDIER_RADIUS - 8 - 2 * height, p_y + SOLDIER_RADIUS + 22 + 2 * height };
	LabelBox box{};
	for (const double baseline : baselines) {
		// The box reaches from 14 above the baseline to 4 below it. Of two soldiers on the same
		// spot, the first has its name at y - 20 and the second at y + 34. When all six places are
		// taken, the last one is used, overlap or not.
		box = { p_x - width / 2, baseline - height + 3, p_x + width / 2, baseline + 4 };
		if (std::none_of(r_placed.begin(), r_placed.end(), [&](const LabelBox &p_other) { return box.overlaps(p_other); })) {
			break;
		}
	}
	// Kept for the soldiers that follow, so those earlier in the view have first choice.
	r_placed.push_back(box);
	double rgb[3];
	soldier_colour(p_thing.colour_index, rgb);
	// The name in the player's colour, darkened to read on the ground.
	text_at(p_cr, box.left, box.bottom - 4, p_thing.label, { rgb[0] * 0.6, rgb[1] * 0.6, rgb[2] * 0.6 }, true);
}

// Markers have fixed sizes in pixels, whatever the scale of the map; only their positions go
// through the frame.
void draw_thing(cairo_t *p_cr, const MapFrame &p_frame, const WorldThing &p_thing) {
	const double x = p_frame.px(p_thing.x);
	const double y = p_frame.pz(p_thing.z);
	switch (p_thing.kind) {
		case WorldThing::SOLDIER:
			draw_soldier(p_cr, x, y, p_thing);
			break;
		case WorldThing::ENEMY: {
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
			// The white cross is 5.5 wide and the coloured one over it 3, which leaves 1.25 pixels
			// of white on each side. The path is preserved to be stroked twice.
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
	// Wider maps get wider steps to keep the lines readable: the smallest span of 30 m has a line
	// every 5 m, 66 m has one every 10 m, and 100 m one every 20 m.
	const double step = p_frame.span > 80 ? 20.0 : (p_frame.span > 40 ? 10.0 : 5.0);
	cairo_set_line_width(p_cr, 1);
	set_font(p_cr, 11);
	// Starts at the first multiple of the step inside the frame, so lines stand on round
	// coordinates and not at the map's edge. From -12 with a step of 5, ceil(-2.4) * 5 gives -10.
	// The line through 0 is drawn stronger.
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
	// A label that is not in the table is shown under its own node name.
	const auto found = captions.find(p_name);
	return found != captions.end() ? found->second : p_name;
}

// The legend: what the picture is, who plays, what is on the field.
void draw_legend(cairo_t *p_cr, const WorldView &p_view, const MapFrame &p_frame) {
	const double left = MAP_SIZE + 18;
	// The baseline of the next line. Each part below moves it on, so their order in the code is
	// their order in the legend.
	double y = 34;
	cairo_set_source_rgb(p_cr, 0.97, 0.97, 0.95);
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

	// Writes in the larger font and goes back to size 14, which the rows after a heading count on.
	// It moves y by reference.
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
		cairo_new_sub_path(p_cr);
		cairo_arc(p_cr, left + 8, y - 5, 8, 0, 2 * M_PI);
		fill_and_outline(p_cr, { rgb[0], rgb[1], rgb[2] });
		text_at(p_cr, left + 24, y, thing.label + (thing.local ? "  (this player)" : ""), INK);
		y += 22;
	}
	y += 12;

	heading("On the field");
	std::map<std::string, int> enemies;
	// Indexed by WorldThing::Kind, so it needs one place for each enumerator; a new kind means a
	// larger array.
	int counts[5] = {};
	for (const WorldThing &thing : p_view.things) {
		++counts[thing.kind];
		if (thing.kind == WorldThing::ENEMY) {
			++enemies[thing.label];
		}
	}
	// The map is ordered by its keys, so the kinds are listed alphabetically and not as they stand
	// in the tree.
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
		// Draws the legend's marker with the same code as the map's, so the two cannot drift
		// apart. The sample lies at the origin, and a frame with scale 1 and a negated corner
		// moves it to the wanted pixel: (0 + left + 8) * 1 = left + 8.
		WorldThing sample;
		sample.kind = other.kind;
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
		// Stops after ten readouts, or earlier when the legend reaches the bottom of the picture.
		// Only the first line of each text is shown.
		for (size_t i = 0; i < p_view.readouts.size() && i < 10 && y < MAP_SIZE - 10; ++i) {
			const auto &[name, text] = p_view.readouts[i];
			std::string line = readout_caption(name) + ": " + lines_of(text).front();
			// Counted in bytes: a line of 41 or more keeps 37 and gets three dots, 40 in all.
			if (line.size() > 40) {
				line = line.substr(0, 37) + "...";
			}
			text_at(p_cr, left, y, line, INK);
			y += 20;
		}
	}
}

} // namespace

// The index wraps around the four colours, so a fifth player (index 4) is blue again like the
// first. The divisor has to match the number of rows.
void soldier_colour(int p_index, double r_rgb[3]) {
	static const double palette[][3] = {
		{ 0.12, 0.40, 0.95 }, // blue
		{ 0.95, 0.30, 0.10 }, // orange-red
		{ 0.05, 0.70, 0.30 }, // green
		{ 0.75, 0.20, 0.85 }, // violet
	};
	const double *colour = palette[static_cast<size_t>(p_index) % 4];
	std::copy(colour, colour + 3, r_rgb);
}

// Works out the frame from the whole view, just as the picture does, so both agree for the same
// view. Adding or moving one thing can shift every other point.
void world_pixel(const WorldView &p_view, double p_x, double p_z, double &r_px, double &r_py) {
	const MapFrame frame = frame_of(p_view);
	r_px = frame.px(p_x);
	r_py = frame.pz(p_z);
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
	const MapFrame frame = frame_of(p_view);
	// The sea covers the whole surface first, so whatever no ground box covers shows as water.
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
		// One pass over the things for each kind, so the order of painting does not depend on
		// their order in the view.
		for (const WorldThing &thing : p_view.things) {
			if (thing.kind == kind) {
				draw_thing(cr, frame, thing);
			}
		}
	}
	// Names wait until all markers are drawn, so no marker can cover one. The list lives for this
	// picture alone.
	std::vector<LabelBox> placed;
	for (const WorldThing &thing : p_view.things) {
		if (thing.kind == WorldThing::SOLDIER) {
			draw_soldier_name(cr, frame.px(thing.x), frame.pz(thing.z), thing, placed);
		}
	}
	// Painted last because nothing clips the map: ground, markers and names may run past its right
	// edge, and the legend's background covers them.
	draw_legend(cr, p_view, frame);
	// Returning here keeps a failed drawing from being written to p_path.
	if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
		r_error = std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr));
		return false;
	}
	return write_surface(surface.get(), p_path, r_error);
}

} // namespace standin::snapshots
