/*
 * Resolves script paths to nodes and reads the text those nodes show. A path is split into
 * segments, which a recursive search follows down from the tree's root, branching at wildcards;
 * the matches are then reordered by visibility. Conditional segments use the same text reading as
 * callers do, so a node is compared by exactly the text that node_text reports. Strings cross
 * between the engine and the standard library as UTF-8.
 */
#include "input_script_detail.hpp"

#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>
#include <fstream>

namespace standin::input_script_detail {

std::string text_of(const godot::String &p_text) {
	const godot::CharString utf8 = p_text.utf8();
	return std::string(utf8.get_data(), static_cast<size_t>(utf8.length()));
}

godot::String godot_text(const std::string &p_text) {
	return godot::String::utf8(p_text.c_str(), static_cast<int64_t>(p_text.size()));
}

// One hidden CanvasItem among the node or its ancestors is enough to hide it. Nodes of other kinds
// are passed over, so a plain Node with no hidden ancestor counts as visible.
bool is_visible(const godot::Node *p_node) {
	for (const godot::Node *node = p_node; node != nullptr; node = node->get_parent()) {
		const auto *item = godot::Object::cast_to<godot::CanvasItem>(node);
		if (item != nullptr && !item->is_visible()) {
			return false;
		}
	}
	return true;
}

namespace {

// Depth-first search: p_index is the segment to match below p_node, and a node is collected once
// all segments are used up. Matches therefore come out in tree order, and a branch that fails
// simply adds nothing.
void find_matches(godot::Node *p_node, const std::vector<std::string> &p_segments, size_t p_index,
		std::vector<godot::Node *> &r_found) {
	if (p_index == p_segments.size()) {
		r_found.push_back(p_node);
		return;
	}
	const std::string &segment = p_segments[p_index];
	if (segment == "*") {
		for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
			find_matches(p_node->get_child(i), p_segments, p_index + 1, r_found);
		}
		return;
	}
	// *{CHILD=TEXT}: any child whose node at CHILD shows TEXT (@FILE: FILE's first line).
	if (segment.size() > 4 && segment.rfind("*{", 0) == 0 && segment.back() == '}') {
		// Drops the leading "*{" and the closing brace: "*{Name=Bob}" has 11 characters, and the 8
		// from index 2 are "Name=Bob". The first "=" divides path from text, so the text may
		// contain more of them.
		const std::string condition = segment.substr(2, segment.size() - 3);
		const size_t equals = condition.find('=');
		if (equals == std::string::npos) {
			return;
		}
		const godot::NodePath child_path(godot_text(condition.substr(0, equals)));
		std::string wanted = condition.substr(equals + 1);
		if (wanted.rfind('@', 0) == 0) {
			wanted = first_line_of(wanted.substr(1));
		}
		for (int32_t i = 0; i < p_node->get_child_count(); ++i) {
			const godot::Node *shown = p_node->get_child(i)->get_node_or_null(child_path);
			// An empty wanted text matches nothing; otherwise an absent file would select children
			// whose text is blank.
			if (shown != nullptr && !wanted.empty() && node_text(shown) == wanted) {
				find_matches(p_node->get_child(i), p_segments, p_index + 1, r_found);
			}
		}
		return;
	}
	if (godot::Node *child = p_node->get_node_or_null(godot::NodePath(godot_text(segment))); child != nullptr) {
		find_matches(child, p_segments, p_index + 1, r_found);
	}
}

} // namespace

// The nodes at the path, visible ones first.
std::vector<godot::Node *> find_nodes(godot::SceneTree *p_tree, const std::string &p_path) {
	// Split at each "/" outside braces.
	std::vector<std::string> segments;
	std::string segment;
	int depth = 0;
	for (const char c : p_path + "/") {
		if (c == '/' && depth == 0) {
			if (!segment.empty()) {
				segments.push_back(segment);
			}
			segment.clear();
			continue;
		}
		depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
		segment += c;
	}
	std::vector<godot::Node *> found;
	if (segments.empty() || segments.front() != "root") {
		return found;
	}
	// Starts at index 1 because get_root() already stands for the "root" segment; "/root" alone
	// yields the root window.
	find_matches(p_tree->get_root(), segments, 1, found);
	std::stable_partition(found.begin(), found.end(), [](godot::Node *p_node) { return is_visible(p_node); });
	return found;
}

bool has_text(const godot::Node *p_node) {
	return godot::Object::cast_to<godot::Label>(p_node) != nullptr ||
			godot::Object::cast_to<godot::LineEdit>(p_node) != nullptr ||
			godot::Object::cast_to<godot::Button>(p_node) != nullptr ||
			godot::Object::cast_to<godot::ItemList>(p_node) != nullptr;
}

// Empty for a node of any other kind as well as for a blank text; has_text tells the two apart.
std::string node_text(const godot::Node *p_node) {
	if (const auto *label = godot::Object::cast_to<godot::Label>(p_node); label != nullptr) {
		return text_of(label->get_text());
	}
	if (const auto *line = godot::Object::cast_to<godot::LineEdit>(p_node); line != nullptr) {
		return text_of(line->get_text());
	}
	if (const auto *button = godot::Object::cast_to<godot::Button>(p_node); button != nullptr) {
		return text_of(button->get_text());
	}
	// A list's items, one a line.
	if (const auto *list = godot::Object::cast_to<godot::ItemList>(p_node); list != nullptr) {
		std::string text;
		for (int32_t i = 0; i < list->get_item_count(); ++i) {
			if (i > 0) {
				text += '\n';
			}
			text += text_of(list->get_item_text(i));
		}
		return text;
	}
	return std::string();
}

bool is_enabled_button(const godot::Node *p_node) {
	const auto *button = godot::Object::cast_to<godot::BaseButton>(p_node);
	return button != nullptr && is_visible(button) && !button->is_disabled();
}

// An unreadable file and a blank first line both give an empty string. Trailing carriage returns
// and spaces are cut, so "Bob \r" compares equal to "Bob"; leading spaces stay.
std::string first_line_of(const std::string &p_path) {
	std::ifstream in(p_path);
	std::string line;
	if (!in || !std::getline(in, line)) {
		return std::string();
	}
	while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
		line.pop_back();
	}
	return line;
}

} // namespace standin::input_script_detail
