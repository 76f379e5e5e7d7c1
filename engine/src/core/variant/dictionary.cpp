/*
 * Stores key/value pairs in a vector behind a shared pointer, so a lookup is a linear scan with
 * Variant equality and iteration follows insertion order. The reads, writes and comparisons below
 * go through the same find(). Only the non-const operator[] adds entries, and it does so after a
 * failed search, which keeps the keys unique.
 */
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace godot {

struct Dictionary::Entries {
	std::vector<std::pair<Variant, Variant>> items;

	auto find(const Variant &p_key) const {
		return std::find_if(items.begin(), items.end(), [&](const auto &p_item) { return p_item.first == p_key; });
	}
	auto find(const Variant &p_key) {
		return std::find_if(items.begin(), items.end(), [&](const auto &p_item) { return p_item.first == p_key; });
	}
};

Dictionary::Dictionary() :
		data_(std::make_shared<Entries>()) {}

int64_t Dictionary::size() const {
	return static_cast<int64_t>(data_->items.size());
}

bool Dictionary::is_empty() const {
	return data_->items.empty();
}

void Dictionary::clear() {
	data_->items.clear();
}

bool Dictionary::has(const Variant &p_key) const {
	return data_->find(p_key) != data_->items.end();
}

bool Dictionary::erase(const Variant &p_key) {
	auto it = data_->find(p_key);
	if (it == data_->items.end()) {
		return false;
	}
	data_->items.erase(it);
	return true;
}

Array Dictionary::keys() const {
	Array keys;
	for (const auto &item : data_->items) {
		keys.push_back(item.first);
	}
	return keys;
}

Array Dictionary::values() const {
	Array values;
	for (const auto &item : data_->items) {
		values.push_back(item.second);
	}
	return values;
}

Variant Dictionary::get(const Variant &p_key, const Variant &p_default) const {
	auto it = data_->find(p_key);
	return it != data_->items.end() ? it->second : p_default;
}

// A missing key gives a reference to one shared nil and inserts nothing, unlike the non-const
// overload.
const Variant &Dictionary::operator[](const Variant &p_key) const {
	static const Variant nil;
	auto it = data_->find(p_key);
	return it != data_->items.end() ? it->second : nil;
}

// A missing key is appended with a nil value, ready for assignment. The reference lasts only until
// the next insertion or erasure, since the vector may move its items.
Variant &Dictionary::operator[](const Variant &p_key) {
	auto it = data_->find(p_key);
	if (it != data_->items.end()) {
		return it->second;
	}
	return data_->items.emplace_back(p_key, Variant()).second;
}

Dictionary Dictionary::duplicate(bool p_deep) const {
	Dictionary copy;
	copy.data_->items = data_->items;
	if (p_deep) {
		// Only values are duplicated in depth; keys are copied as they are.
		for (auto &item : copy.data_->items) {
			if (item.second.get_type() == Variant::DICTIONARY) {
				item.second = item.second.operator Dictionary().duplicate(true);
			} else if (item.second.get_type() == Variant::ARRAY) {
				item.second = item.second.operator Array().duplicate(true);
			}
		}
	}
	return copy;
}

bool Dictionary::operator==(const Dictionary &p_other) const {
	// Equal entries, whatever their order, as the engine compares them.
	if (data_ == p_other.data_) {
		return true;
	}
	// With equal sizes and unique keys, searching in one direction is enough: {1: a, 2: b} equals
	// {2: b, 1: a}.
	if (size() != p_other.size()) {
		return false;
	}
	for (const auto &item : data_->items) {
		auto it = p_other.data_->find(item.first);
		if (it == p_other.data_->items.end() || !(it->second == item.second)) {
			return false;
		}
	}
	return true;
}

} // namespace godot
