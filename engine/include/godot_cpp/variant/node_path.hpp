/*
 * Holds a node path as its separate names plus a flag for absolute paths, so it can be walked name
 * by name without parsing the text again.
 */
#pragma once

#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

#include <vector>

namespace godot {

// A path of node names, relative ("Child/Grandchild", "../Sibling") or
// absolute ("/root/Singleton").
class NodePath {
	std::vector<StringName> names_;
	bool absolute_ = false;

public:
	NodePath() = default;
	NodePath(const char *p_path);
	NodePath(const String &p_path);

	bool is_absolute() const { return absolute_; }
	// An absolute path without names is not empty.
	bool is_empty() const { return names_.empty() && !absolute_; }
	int64_t get_name_count() const { return static_cast<int64_t>(names_.size()); }
	// The index is not checked; it must lie between 0 and get_name_count() - 1.
	StringName get_name(int64_t p_index) const { return names_[static_cast<size_t>(p_index)]; }

	bool operator==(const NodePath &p_other) const {
		// The same names do not make two paths equal if only one is absolute.
		return absolute_ == p_other.absolute_ && names_ == p_other.names_;
	}
	bool operator!=(const NodePath &p_other) const { return !(*this == p_other); }
};

} // namespace godot
