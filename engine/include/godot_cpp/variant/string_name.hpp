#pragma once

#include <godot_cpp/variant/string.hpp>

#include <cstdint>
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
	StringName(const char *p_latin1, bool p_static = false);
	StringName(const String &p_text);

	bool is_empty() const { return entry_ == nullptr; }
	int64_t hash() const { return static_cast<int64_t>(std::hash<const void *>()(entry_)); }

	bool operator==(const StringName &p_other) const { return entry_ == p_other.entry_; }
	bool operator!=(const StringName &p_other) const { return entry_ != p_other.entry_; }
	bool operator<(const StringName &p_other) const { return utf8_view() < p_other.utf8_view(); }

private:
	friend class String;
	friend struct ::standin::TextAccess;

	// The name's UTF-8 bytes.
	const std::string &utf8_view() const;
};

} // namespace godot
