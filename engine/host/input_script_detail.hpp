#pragma once

// What the input script's parts share: the script's text rules (times, key
// names), reading the tree by node path and the texts that nodes show, and
// the trace's JSON strings. Private to the host.

#include <godot_cpp/variant/string.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace godot {
class Node;
class SceneTree;
}

namespace standin::input_script_detail {

// The script's text (input_script_parser.cpp).
const std::map<std::string, int64_t> &named_keys();
bool parse_seconds(const std::string &p_text, double &r_seconds);

// The tree by node path (input_script_nodes.cpp).
std::string text_of(const godot::String &p_text);
godot::String godot_text(const std::string &p_text);
bool is_visible(const godot::Node *p_node);
// The nodes at the path, visible ones first.
std::vector<godot::Node *> find_nodes(godot::SceneTree *p_tree, const std::string &p_path);
bool has_text(const godot::Node *p_node);
std::string node_text(const godot::Node *p_node);
bool is_enabled_button(const godot::Node *p_node);
std::string first_line_of(const std::string &p_path);

// The trace (input_script_runner.cpp).
std::string json_string(const std::string &p_text);

} // namespace standin::input_script_detail
