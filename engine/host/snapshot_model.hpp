#pragma once

// What a snapshot shows, read off the tree (snapshot_reading.cpp) and drawn
// into a PNG file (snapshot_drawing.cpp): plain values, no nodes.

#include <cstdint>
#include <string>
#include <vector>

namespace standin::snapshots {

struct Caption {
	int64_t frame = 0;
	double seconds = 0.0; // since the host started
	std::string scene;
};

// The world from above: x to the right, z downwards, in metres.
struct WorldThing {
	enum Kind {
		SOLDIER,
		ENEMY,
		GOLD,
		SPEAR,
		BLADE,
	};
	Kind kind = SOLDIER;
	double x = 0.0;
	double y = 0.0; // height
	double z = 0.0;
	double heading = 0.0; // rotation about y, radians; a soldier walks along its +z
	// A soldier's player name; an enemy's kind (its scene's file name, "troll").
	std::string label;
	// Soldiers: the one the camera follows, and its colour among the players.
	bool local = false;
	int colour_index = 0;
};

// A flat box of the ground (a static body's box shape), seen from above.
struct GroundBox {
	double min_x = 0.0;
	double min_z = 0.0;
	double max_x = 0.0;
	double max_z = 0.0;
};

struct WorldView {
	Caption caption;
	std::vector<GroundBox> ground;
	std::vector<WorldThing> things;
	// The scene's own labels that show something ("GoldLabel", "30").
	std::vector<std::pair<std::string, std::string>> readouts;
};

// A control at its rectangle in the window, with what it shows.
struct ControlBox {
	enum Kind {
		PANEL, // any other control: an outline
		LABEL,
		BUTTON,
		LINE_EDIT,
		LIST,
		RANGE,
		TEXTURE,
		COLOUR,
	};
	Kind kind = PANEL;
	double x = 0.0;
	double y = 0.0;
	double width = 0.0;
	double height = 0.0;
	std::string name;
	std::string text; // a list's items one a line; a texture's file name
	bool placeholder = false; // a line edit's placeholder stands for its empty text
	bool disabled = false;
	bool toggle = false; // a toggle button, shown with its state
	bool pressed = false;
	bool focused = false;
	double fraction = 0.0; // a range's value between its minimum and maximum
	float colour[4] = { 0.0f, 0.0f, 0.0f, 1.0f }; // a colour rectangle's colour
};

struct ScreenView {
	Caption caption;
	double width = 0.0; // the window
	double height = 0.0;
	std::vector<ControlBox> boxes; // in drawing order: parents before children
};

} // namespace standin::snapshots
