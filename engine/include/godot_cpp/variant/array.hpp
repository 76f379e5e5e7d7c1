#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace godot {

class Variant;

// A list of variants with reference semantics: copies share the same
// elements, as the engine's arrays do.
class Array {
	std::shared_ptr<std::vector<Variant>> data_;

public:
	Array();

	int64_t size() const;
	bool is_empty() const;
	void push_back(const Variant &p_value);
	void append(const Variant &p_value) { push_back(p_value); }
	void clear();
	int64_t resize(int64_t p_size);
	const Variant &operator[](int64_t p_index) const;
	Variant &operator[](int64_t p_index);
	// A deep copy duplicates the arrays held too.
	Array duplicate(bool p_deep = false) const;
	bool operator==(const Array &p_other) const;
	bool operator!=(const Array &p_other) const { return !(*this == p_other); }
};

} // namespace godot
