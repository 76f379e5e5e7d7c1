#pragma once

#include <godot_cpp/variant/string.hpp>

#include <functional>
#include <string>

namespace godot {

// An interned name: equal names share one entry, so comparison is by identity.
class StringName {
	const std::string *entry_ = nullptr; // UTF-8 text of the name; null for the empty name

	static const std::string *intern(std::string p_utf8);

public:
	StringName() = default;
	// Narrow character strings are read as Latin-1, as the bindings do.
	StringName(const char *p_latin1);
	StringName(const String &p_text);
	StringName(const std::string &p_latin1) :
			StringName(p_latin1.c_str()) {}

	bool is_empty() const { return entry_ == nullptr; }
	// The name's UTF-8 bytes.
	const std::string &utf8_view() const;

	bool operator==(const StringName &p_other) const { return entry_ == p_other.entry_; }
	bool operator!=(const StringName &p_other) const { return entry_ != p_other.entry_; }
	bool operator<(const StringName &p_other) const { return utf8_view() < p_other.utf8_view(); }
	size_t hash() const { return std::hash<const void *>()(entry_); }
};

} // namespace godot

template <>
struct std::hash<godot::StringName> {
	size_t operator()(const godot::StringName &p_name) const noexcept { return p_name.hash(); }
};
