/*
 * Chooses which input actions the wander and seek commands hold down. wander_step picks at random;
 * seek_step steers toward the nearest child of a node and returns false when it cannot, leaving
 * the caller to wander. Both record what they pressed in wander_held_, so that release_wander can
 * let it go when the command ends or the script fails. The draws come from random_, so their
 * sequence depends on the seed.
 */
#include "input_script.hpp"
#include "input_script_detail.hpp"

#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>
#include <cmath>

namespace standin {

using input_script_detail::find_nodes;

void InputScriptPlayer::wander_step() {
	static const char *const directions[] = { "ui_up", "ui_down", "ui_left", "ui_right" };
	release_wander();
	std::uniform_int_distribution<int> pick(0, 3);
	std::uniform_int_distribution<int> chance(0, 99);
	wander_held_.push_back(directions[pick(random_)]);
	// True for 40 of the 100 values, so 40%; the second direction may repeat the first or oppose
	// it.
	if (chance(random_) < 40) {
		wander_held_.push_back(directions[pick(random_)]);
	}
	if (chance(random_) < 70) {
		wander_held_.push_back("primary_skill");
	}
	if (chance(random_) < 15) {
		wander_held_.push_back("secondary_skill");
	}
	for (const std::string &action : wander_held_) {
		send_action(action, true);
	}
}

// Sends only the differences: with ui_up and primary_skill held and ui_up and ui_left wanted, it
// releases primary_skill, presses ui_left and leaves ui_up down without a break.
void InputScriptPlayer::hold_only(const std::vector<std::string> &p_actions) {
	for (const std::string &action : wander_held_) {
		if (std::find(p_actions.begin(), p_actions.end(), action) == p_actions.end()) {
			send_action(action, false);
		}
	}
	for (const std::string &action : p_actions) {
		if (std::find(wander_held_.begin(), wander_held_.end(), action) == wander_held_.end()) {
			send_action(action, true);
		}
	}
	wander_held_ = p_actions;
}

bool InputScriptPlayer::seek_step(const std::string &p_path) {
	const godot::Camera3D *camera = tree_->get_root()->get_camera_3d();
	const auto *me = camera != nullptr ? godot::Object::cast_to<godot::Node3D>(camera->get_parent()) : nullptr;
	const std::vector<godot::Node *> found = find_nodes(tree_, p_path);
	if (me == nullptr || found.empty()) {
		return false;
	}
	const godot::Vector3 from = me->get_global_position();
	const godot::Node3D *nearest = nullptr;
	float best = 0.0f;
	for (int32_t i = 0; i < found.front()->get_child_count(); ++i) {
		const auto *target = godot::Object::cast_to<godot::Node3D>(found.front()->get_child(i));
		if (target == nullptr || !target->is_inside_tree()) {
			continue;
		}
		const godot::Vector3 offset = target->get_global_position() - from;
		// Squared distance on the ground: height is ignored, and the square orders targets as the
		// distance would.
		const float distance = offset.x * offset.x + offset.z * offset.z;
		if (nearest == nullptr || distance < best) {
			nearest = target;
			best = distance;
		}
	}
	if (nearest == nullptr) {
		return false;
	}
	// The character turns with ui_left and ui_right and walks ahead (its +z)
	// with ui_up.
	const godot::Vector3 offset = nearest->get_global_position() - from;
	const double wanted = std::atan2(static_cast<double>(offset.x), static_cast<double>(offset.z));
	double turn = wanted - static_cast<double>(me->get_global_rotation().y);
	// Brings the angle into -pi to pi for the shorter way round: wanted 3.0 at rotation -3.0 gives
	// 6.0, then about -0.28, a small turn right.
	while (turn > M_PI) {
		turn -= 2 * M_PI;
	}
	while (turn < -M_PI) {
		turn += 2 * M_PI;
	}
	std::vector<std::string> actions;
	// Up to 0.25 rad off it only walks, from 1.2 rad it only turns, and between them it does both.
	if (std::abs(turn) > 0.25) {
		actions.push_back(turn > 0 ? "ui_left" : "ui_right");
	}
	if (std::abs(turn) < 1.2) {
		actions.push_back("ui_up");
	}
	std::uniform_int_distribution<int> chance(0, 99);
	// A skill acts when its key is let go: pressed one step, released the next.
	const bool attacking = std::find(wander_held_.begin(), wander_held_.end(), "primary_skill") != wander_held_.end();
	if (!attacking && chance(random_) < 60) {
		actions.push_back("primary_skill");
	} else if (!attacking && chance(random_) < 10) {
		actions.push_back("secondary_skill");
	}
	hold_only(actions);
	return true;
}

void InputScriptPlayer::release_wander() {
	for (const std::string &action : wander_held_) {
		send_action(action, false);
	}
	wander_held_.clear();
}

} // namespace standin
