/*
 * Interns names as UTF-8 in one table shared by the process, and splits node paths into such
 * names. A StringName holds just a pointer to its table entry, or null for the empty name. Texts
 * and Latin-1 literals are converted to UTF-8 before they reach the table.
 */
#include <godot_cpp/variant/node_path.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <standin/text.hpp>

#include <mutex>
#include <unordered_set>

namespace godot {

namespace {

struct InternTable {
	std::mutex mutex;
	// Rehashing leaves the elements in place, so entry pointers may be read without the mutex.
	std::unordered_set<std::string> names; // elements never move and are never erased
};

InternTable &intern_table() {
	static InternTable *table = new InternTable(); // lives until the process ends
	return *table;
}

const std::string &empty_name() {
	static const std::string empty;
	return empty;
}

std::string latin1_to_utf8(const char *p_latin1) {
	std::string out;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(p_latin1); *p != 0; ++p) {
		if (*p < 0x80) {
			out += static_cast<char>(*p);
		} else {
			// Latin-1 ends at 0xFF, so two bytes are enough: 0xE9 becomes C3 A9.
			out += static_cast<char>(0xC0 | (*p >> 6));
			out += static_cast<char>(0x80 | (*p & 0x3F));
		}
	}
	return out;
}

} // namespace

const std::string *StringName::intern(std::string p_utf8) {
	if (p_utf8.empty()) {
		return nullptr;
	}
	InternTable &table = intern_table();
	std::lock_guard<std::mutex> lock(table.mutex);
	// For a known name insert adds nothing and returns the existing element, so equal names share
	// one address.
	return &*table.names.insert(std::move(p_utf8)).first;
}

StringName::StringName(const char *p_latin1, bool) {
	if (p_latin1 != nullptr) {
		entry_ = intern(latin1_to_utf8(p_latin1));
	}
}

StringName::StringName(const String &p_text) :
		entry_(intern(standin::utf8(p_text))) {}

const std::string &StringName::utf8_view() const {
	return entry_ != nullptr ? *entry_ : empty_name();
}

NodePath::NodePath(const char *p_path) :
		NodePath(String(p_path)) {}

NodePath::NodePath(const String &p_path) {
	const std::u32string text = standin::code_points(p_path);
	size_t start = 0;
	if (!text.empty() && text[0] == U'/') {
		absolute_ = true;
		start = 1;
	}
	while (start <= text.size()) {
		size_t slash = text.find(U'/', start);
		if (slash == std::u32string::npos) {
			slash = text.size();
		}
		// Empty pieces are dropped: "a//b/" gives just "a" and "b".
		if (slash > start) {
			names_.emplace_back(standin::from_code_points(text.substr(start, slash - start)));
		}
		start = slash + 1;
	}
}

} // namespace godot
