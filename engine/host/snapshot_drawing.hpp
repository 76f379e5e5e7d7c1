#pragma once

// Draws snapshots with cairo and writes them as PNG files: the world from
// above with a legend, and a screen's controls as boxes with their texts.

#include "snapshot_model.hpp"

#include <string>

namespace standin::snapshots {

// Writes the picture whole into p_path (through a temporary file beside it,
// so that a reader never sees half of one); false with the reason.
bool write_world_picture(const WorldView &p_view, const std::string &p_path, std::string &r_error);
bool write_screen_picture(const ScreenView &p_view, const std::string &p_path, std::string &r_error);

// Where a point of the world (x, z in metres) lands in the view's picture,
// in pixels from its top-left corner.
void world_pixel(const WorldView &p_view, double p_x, double p_z, double &r_px, double &r_py);

// The colour of the player at p_index among the soldiers (red, green and blue
// from 0 to 1), for the pictures and for the tests that look for it.
void soldier_colour(int p_index, double r_rgb[3]);
// The colour of an enemy of that kind ("troll"); grey for a kind it does not know.
void enemy_colour(const std::string &p_kind, double r_rgb[3]);

// Frees cairo's and fontconfig's caches of fonts, once no picture is being
// drawn, so that a leak checker at exit sees nothing of them.
void release_drawing_caches();

} // namespace standin::snapshots
