#pragma once

// Reads what a snapshot shows off the tree, through the engine's node API
// only: node classes, global positions, control rectangles, names and texts.

#include "snapshot_model.hpp"

#include <string>

namespace godot {
class Node;
class SceneTree;
}

namespace standin::snapshots {

// Whether the scene holds a 3D world: a Node3D at or under it.
bool holds_world(godot::Node *p_scene);

// The soldiers, enemies, gold, spears and blades anywhere under /root, and
// the ground of the static bodies' box shapes.
WorldView read_world(godot::SceneTree *p_tree, const Caption &p_caption);

// The visible controls of the current scene, parents before children.
ScreenView read_screen(godot::SceneTree *p_tree, const Caption &p_caption);

// What the screen's visible controls show, as one text that changes when
// any of it does (texts, states, rectangles).
std::string screen_signature(const ScreenView &p_view);

} // namespace standin::snapshots
