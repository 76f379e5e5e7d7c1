#pragma once

#include <godot_cpp/variant/array.hpp>

#include <cstdint>
#include <memory>

namespace godot {

class Variant;

// Key-value pairs in insertion order, with reference semantics: copies share
// the same entries, as the engine's dictionaries do. Keys are equal when
// their variants are (so a String key and a StringName key differ).
class Dictionary {
	struct Entries;
	std::shared_ptr<Entries> data_;

public:
	Dictionary();

	int64_t size() const;
	bool is_empty() const;
	void clear();
	bool has(const Variant &p_key) const;
	// True when there was such a key.
	bool erase(const Variant &p_key);
	Array keys() const;
	Array values() const;
	Variant get(const Variant &p_key, const Variant &p_default) const;
	// A missing key reads as null; the writing one adds it.
	const Variant &operator[](const Variant &p_key) const;
	Variant &operator[](const Variant &p_key);
	// A deep copy duplicates the dictionaries and arrays held too.
	Dictionary duplicate(bool p_deep = false) const;
	bool operator==(const Dictionary &p_other) const;
	bool operator!=(const Dictionary &p_other) const { return !(*this == p_other); }
};

} // namespace godot
