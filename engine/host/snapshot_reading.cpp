/*
 * Turns the live scene tree into the plain values of the snapshot model. Both readers walk the
 * tree with one recursive visitor, parents first. The world reader starts at the root window,
 * sorts nodes into ground and things, and afterwards gives the soldiers their colours and collects
 * the scene's labels. The screen reader starts at the current scene and makes a box of each
 * visible control, and that result can be boiled down to a text for comparing two moments. No
 * reading is kept between calls.
 */
#include "snapshot_reading.hpp"

#include "input_script_detail.hpp"

#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/range.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

namespace standin::snapshots {

namespace {

using input_script_detail::is_visible;
using input_script_detail::node_text;
using input_script_detail::text_of;

// How deep under the scene the world's legend looks for labels.
constexpr int READOUT_DEPTH = 2;

// Visits p_node and everything under it, parents first.
void visit(godot::Node *p_node, const std::function<void(godot::Node *)> &p_visitor) {
	// The visitor runs before the children are counted, so it must leave p_node alive. Returning
	// early from it skips that node alone, not what lies under it. With their default arguments,
	// get_child_count and get_child pass over internal children, such as the parts a compound
	// control builds for itself.
	p_visitor(p_node);
	for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
		visit(p_node->get_child(i), p_visitor);
	}
}

// "res://assets/enemies/troll/troll.tscn" -> "troll".
std::string scene_stem(const godot::Node *p_node) {
	// Only the root node of an instanced scene carries a scene file path; for any other node the
	// path is empty, and so is the result.
	const std::string path = text_of(p_node->get_scene_file_path());
	return path.empty() ? std::string() : std::filesystem::path(path).stem().string();
}

// What a node of the world is, by the game's classes; false for anything else.
bool classify(const godot::Node *p_node, WorldThing::Kind &r_kind) {
	// is_class accepts derived classes too, so the rows are tried in order and the first that fits
	// decides. r_kind is written only on success.
	static const std::pair<const char *, WorldThing::Kind> classes[] = {
		{ "RomanSoldier", WorldThing::SOLDIER },
		{ "Enemy", WorldThing::ENEMY },
		{ "Gold", WorldThing::GOLD },
		{ "FallingSpear", WorldThing::SPEAR },
	};
	for (const auto &[name, kind] : classes) {
		if (p_node->is_class(name)) {
			r_kind = kind;
			return true;
		}
	}
	// An orbiting blade is a plain area made from its own scene.
	if (scene_stem(p_node) == "orbit_blade") {
		r_kind = WorldThing::BLADE;
		return true;
	}
	return false;
}

// Takes the text of the child "NameLabel" or, when there is no such child, of the first direct
// child that is a Label3D. With neither, or when "NameLabel" is of some other class, the node's
// own name stands in.
std::string soldier_name(godot::Node *p_soldier) {
	const godot::Node *label = p_soldier->get_node_or_null(godot::NodePath("NameLabel"));
	for (int32_t i = 0; label == nullptr && i < p_soldier->get_child_count(); ++i) {
		label = godot::Object::cast_to<godot::Label3D>(p_soldier->get_child(i));
	}
	const auto *label_3d = godot::Object::cast_to<godot::Label3D>(label);
	return label_3d != nullptr ? text_of(label_3d->get_text()) : text_of(p_soldier->get_name());
}

// The box shapes of a static body, as the ground they cover from above.
void add_ground(godot::StaticBody3D *p_body, std::vector<GroundBox> &r_ground) {
	for (int32_t i = 0; i < p_body->get_child_count(); ++i) {
		const auto *shape_node = godot::Object::cast_to<godot::CollisionShape3D>(p_body->get_child(i));
		// The global transform needs a node inside the tree, and a disabled shape carries nobody,
		// so neither counts as ground.
		if (shape_node == nullptr || !shape_node->is_inside_tree() || shape_node->is_disabled()) {
			continue;
		}
		// The raw pointer outlives the temporary reference because the shape node holds one of its
		// own. A missing shape gives null and is skipped like a shape that is not a box.
		const auto *box = godot::Object::cast_to<godot::BoxShape3D>(shape_node->get_shape().ptr());
		if (box == nullptr) {
			continue;
		}
		const godot::Transform3D transform = shape_node->get_global_transform();
		const godot::Vector3 half = box->get_size() * 0.5f;
		// Starting inside out at infinity lets the first corner set all four sides. A turned box
		// is covered by its upright bounding rectangle: 4 by 2 m turned by 45 degrees reaches (2 +
		// 1) * 0.707 = 2.12 m each way, so it becomes about 4.24 by 4.24 m.
		GroundBox ground{ INFINITY, INFINITY, -INFINITY, -INFINITY };
		for (const float sx : { -1.0f, 1.0f }) {
			for (const float sz : { -1.0f, 1.0f }) {
				const godot::Vector3 corner = transform.xform(godot::Vector3(sx * half.x, 0.0f, sz * half.z));
				ground.min_x = std::min(ground.min_x, static_cast<double>(corner.x));
				ground.max_x = std::max(ground.max_x, static_cast<double>(corner.x));
				ground.min_z = std::min(ground.min_z, static_cast<double>(corner.z));
				ground.max_z = std::max(ground.max_z, static_cast<double>(corner.z));
			}
		}
		r_ground.push_back(ground);
	}
}

// An empty span gives 0 instead of a division by zero, and the clamp is there because a range can
// be set to accept values past its ends. From 10 to 30, the value 15 gives 5 / 20 = 0.25.
double fraction_of(const godot::Range *p_range) {
	const double span = p_range->get_max() - p_range->get_min();
	return span > 0.0 ? std::clamp((p_range->get_value() - p_range->get_min()) / span, 0.0, 1.0) : 0.0;
}

// The first class that matches fills in the kind and its details. A control that matches none
// stays a PANEL with just its name, rectangle and focus.
ControlBox read_control(godot::Control *p_control) {
	ControlBox box;
	const godot::Rect2 rect = p_control->get_global_rect();
	box.x = rect.position.x;
	box.y = rect.position.y;
	box.width = rect.size.x;
	box.height = rect.size.y;
	box.name = text_of(p_control->get_name());
	box.focused = p_control->has_focus();
	if (const auto *button = godot::Object::cast_to<godot::BaseButton>(p_control); button != nullptr) {
		box.kind = ControlBox::BUTTON;
		box.disabled = button->is_disabled();
		box.toggle = button->is_toggle_mode();
		box.pressed = button->is_pressed();
		box.text = node_text(p_control);
		// An option button is a BaseButton as well, so it is handled inside this branch. Its
		// selected index is -1 while nothing is chosen, and then the node's text stays.
		if (const auto *options = godot::Object::cast_to<godot::OptionButton>(p_control);
				options != nullptr && options->get_selected() >= 0) {
			box.text = text_of(options->get_item_text(options->get_selected()));
		}
	} else if (const auto *line = godot::Object::cast_to<godot::LineEdit>(p_control); line != nullptr) {
		box.kind = ControlBox::LINE_EDIT;
		box.disabled = !line->is_editable();
		box.text = text_of(line->get_text());
		// The flag is set even when the placeholder is empty too; it tells that the user has typed
		// nothing.
		if (box.text.empty()) {
			box.text = text_of(line->get_placeholder());
			box.placeholder = true;
		}
	} else if (godot::Object::cast_to<godot::Label>(p_control) != nullptr) {
		box.kind = ControlBox::LABEL;
		box.text = node_text(p_control);
	} else if (godot::Object::cast_to<godot::ItemList>(p_control) != nullptr) {
		box.kind = ControlBox::LIST;
		box.text = node_text(p_control);
	} else if (const auto *range = godot::Object::cast_to<godot::Range>(p_control); range != nullptr) {
		box.kind = ControlBox::RANGE;
		box.fraction = fraction_of(range);
	} else if (const auto *texture = godot::Object::cast_to<godot::TextureRect>(p_control); texture != nullptr) {
		box.kind = ControlBox::TEXTURE;
		const godot::Ref<godot::Texture2D> image = texture->get_texture();
		// A missing texture, or one without a resource path, leaves the text empty.
		if (image.is_valid()) {
			box.text = std::filesystem::path(text_of(image->get_path())).filename().string();
		}
	} else if (const auto *colour = godot::Object::cast_to<godot::ColorRect>(p_control); colour != nullptr) {
		box.kind = ControlBox::COLOUR;
		const godot::Color c = colour->get_color();
		box.colour[0] = c.r;
		box.colour[1] = c.g;
		box.colour[2] = c.b;
		box.colour[3] = c.a;
	}
	return box;
}

} // namespace

// Searches depth first and stops at the first Node3D. Null counts as no world, so a tree without a
// current scene can be asked about directly.
bool holds_world(godot::Node *p_scene) {
	if (p_scene == nullptr) {
		return false;
	}
	if (godot::Object::cast_to<godot::Node3D>(p_scene) != nullptr) {
		return true;
	}
	for (int32_t i = 0; i < p_scene->get_child_count(); ++i) {
		if (holds_world(p_scene->get_child(i))) {
			return true;
		}
	}
	return false;
}

WorldView read_world(godot::SceneTree *p_tree, const Caption &p_caption) {
	WorldView view;
	view.caption = p_caption;
	godot::Window *root = p_tree->get_root();
	const godot::Camera3D *camera = root->get_camera_3d();
	// The camera must be a direct child of the soldier it follows. Without a camera this stays
	// null and no soldier is marked local.
	const godot::Node *followed = camera != nullptr ? camera->get_parent() : nullptr;
	visit(root, [&](godot::Node *p_node) {
		if (auto *body = godot::Object::cast_to<godot::StaticBody3D>(p_node); body != nullptr) {
			add_ground(body, view.ground);
			return;
		}
		WorldThing::Kind kind;
		auto *spatial = godot::Object::cast_to<godot::Node3D>(p_node);
		// kind has no value until classify returns true, so it must not be read before this check.
		if (spatial == nullptr || !classify(p_node, kind)) {
			return;
		}
		WorldThing thing;
		thing.kind = kind;
		const godot::Vector3 position = spatial->get_global_position();
		thing.x = position.x;
		thing.y = position.y;
		thing.z = position.z;
		thing.heading = spatial->get_global_rotation().y;
		if (kind == WorldThing::SOLDIER) {
			thing.label = soldier_name(p_node);
			thing.local = p_node == followed;
		} else if (kind == WorldThing::ENEMY) {
			thing.label = scene_stem(p_node);
			if (thing.label.empty()) {
				thing.label = "enemy";
			}
		}
		view.things.push_back(std::move(thing));
	});
	// Each player keeps a colour of its own in every player's pictures: the
	// soldiers' colours go by their names.
	std::vector<std::string> names;
	for (const WorldThing &thing : view.things) {
		if (thing.kind == WorldThing::SOLDIER) {
			names.push_back(thing.label);
		}
	}
	// The sort has to wait for the whole walk, and lower_bound relies on it. Cato, Ada and Brutus
	// get 2, 0 and 1 whatever their order in the tree. Equal names share an index: Ada, Ada, Cato
	// give 0, 0, 2.
	std::sort(names.begin(), names.end());
	for (WorldThing &thing : view.things) {
		if (thing.kind == WorldThing::SOLDIER) {
			thing.colour_index = static_cast<int>(std::lower_bound(names.begin(), names.end(), thing.label) - names.begin());
		}
	}
	// The scene's own labels and those of its parts (the score under its
	// gold manager); not what the things on the field carry, such as the
	// numbers of the damage they take.
	if (godot::Node *scene = p_tree->get_current_scene(); scene != nullptr) {
		// A std::function, so that the lambda can call itself. The scene is depth 0, so its
		// children and grandchildren are read and nothing deeper. A hidden label is left out, but
		// its children are still looked at.
		const std::function<void(godot::Node *, int)> read = [&](godot::Node *p_node, int p_depth) {
			const auto *label = godot::Object::cast_to<godot::Label>(p_node);
			if (label != nullptr && is_visible(label) && !label->get_text().is_empty()) {
				view.readouts.emplace_back(text_of(label->get_name()), text_of(label->get_text()));
			}
			for (int32_t i = 0; p_depth < READOUT_DEPTH && i < p_node->get_child_count(); ++i) {
				read(p_node->get_child(i), p_depth + 1);
			}
		};
		read(scene, 0);
	}
	return view;
}

ScreenView read_screen(godot::SceneTree *p_tree, const Caption &p_caption) {
	ScreenView view;
	view.caption = p_caption;
	// Read before the check for a scene, so that a tree without one still gives the window's size,
	// with no boxes.
	const godot::Rect2 window = p_tree->get_root()->get_visible_rect();
	view.width = window.size.x;
	view.height = window.size.y;
	godot::Node *scene = p_tree->get_current_scene();
	if (scene == nullptr) {
		return view;
	}
	visit(scene, [&](godot::Node *p_node) {
		auto *control = godot::Object::cast_to<godot::Control>(p_node);
		if (control != nullptr && is_visible(control)) {
			view.boxes.push_back(read_control(control));
		}
	});
	return view;
}

// The caption is left out, so a new frame number or time alone changes nothing. Positions are
// rounded to whole units: x at 10.2 and at 10.4 both give "10". An idle button "Start" at (100,
// 50), 200 by 40, gives "2 100 50 200 40 0000 0.00|Start".
std::string screen_signature(const ScreenView &p_view) {
	std::string signature;
	for (const ControlBox &box : p_view.boxes) {
		char numbers[128];
		std::snprintf(numbers, sizeof(numbers), "%d %.0f %.0f %.0f %.0f %d%d%d%d %.2f|", static_cast<int>(box.kind), box.x,
				box.y, box.width, box.height, box.disabled, box.pressed, box.focused, box.placeholder, box.fraction);
		signature += numbers + box.text + "\n";
	}
	return signature;
}

} // namespace standin::snapshots
