/*
 * Keeps settings in memory as sections of keys and reads and writes them as text. load and parse
 * both go through parse_into, which has parse_config_text collect the entries and then stores them
 * through set_value; save writes what encode_to_text builds. Both levels of storage are
 * OrderedMaps, which fixes the order of the output. The writing helpers follow the parser's rules:
 * they quote, escape or add decimals where plain text would be read differently.
 */
#include <godot_cpp/classes/config_file.hpp>

#include "core/io/config_text.hpp"
#include "core/io/engine_log.hpp"
#include "core/io/file_system.hpp"
#include "core/string/text_hash.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <list>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace godot {

namespace {

using standin::internal::TextHash;


// Values by name, kept in the order of their first insertion, as the
// engine's maps keep them.
template <typename V>
class OrderedMap {
	// A list, because its iterators stay valid while other entries come and go; index_ stores them
	// to find an entry without a walk.
	std::list<std::pair<String, V>> entries_;
	std::unordered_map<String, typename std::list<std::pair<String, V>>::iterator, TextHash> index_;

public:
	V *find(const String &p_name) {
		auto it = index_.find(p_name);
		return it != index_.end() ? &it->second->second : nullptr;
	}
	const V *find(const String &p_name) const {
		auto it = index_.find(p_name);
		return it != index_.end() ? &it->second->second : nullptr;
	}
	V &get_or_insert(const String &p_name, bool p_at_front = false) {
		if (V *value = find(p_name)) {
			return *value;
		}
		auto it = entries_.emplace(p_at_front ? entries_.begin() : entries_.end(), p_name, V());
		index_.emplace(p_name, it);
		return it->second;
	}
	void erase(const String &p_name) {
		auto it = index_.find(p_name);
		if (it != index_.end()) {
			// The list entry goes first, as its iterator is stored in the index node that the next
			// line destroys.
			entries_.erase(it->second);
			index_.erase(it);
		}
	}
	bool is_empty() const { return entries_.empty(); }
	void clear() {
		entries_.clear();
		index_.clear();
	}
	const std::list<std::pair<String, V>> &entries() const { return entries_; }
};

// Keep in step with encode_value: a type accepted here without a case there would be saved as
// null. NIL passes because set_value takes it as a deletion.
bool is_storable(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::NIL:
		case Variant::BOOL:
		case Variant::INT:
		case Variant::FLOAT:
		case Variant::STRING:
			return true;
		default:
			return false;
	}
}

// ---------------------------------------------------------------------------
// Writing

std::string format_float(double p_value) {
	if (p_value == 0.0) {
		return "0.0"; // no negative zero
	}
	if (std::isnan(p_value)) {
		return "nan";
	}
	if (std::isinf(p_value)) {
		return p_value > 0 ? "inf" : "inf_neg";
	}
	// The shortest text that reads back as the same value; a value that a
	// 32-bit float holds exactly is written as that float, as the engine does.
	char buffer[64];
	const float as_float = static_cast<float>(p_value);
	const std::to_chars_result result = static_cast<double>(as_float) == p_value
			? std::to_chars(buffer, buffer + sizeof(buffer), as_float)
			: std::to_chars(buffer, buffer + sizeof(buffer), p_value);
	std::string text(buffer, result.ptr);
	// Without a point or exponent the parser would read an integer: to_chars turns 3.0 into 3,
	// which becomes 3.0 again here, while 1e+20 is left alone.
	if (text.find_first_of(".e") == std::string::npos) {
		text += ".0";
	}
	return text;
}

// Backslashes and double quotes escaped; line breaks kept as they are.
String escape_multiline(const String &p_text) {
	// Backslashes must go first; otherwise those added before quotes would be doubled, and the
	// parser would end the text at the quote.
	return p_text.replace("\\", "\\\\").replace("\"", "\\\"");
}

String encode_key(const String &p_key) {
	for (char32_t c : standin::code_points(p_key)) {
		// 33 to 126 is printable ASCII without the space. The parser drops white space in bare
		// keys, so my key would read back as mykey unless quoted.
		if (c == U'=' || c == U'"' || c == U';' || c == U'[' || c == U']' || c < 33 || c > 126) {
			return "\"" + escape_multiline(p_key) + "\"";
		}
	}
	return p_key;
}

String encode_value(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::BOOL:
			return bool(p_value) ? "true" : "false";
		case Variant::INT:
			return String::num_int64(int64_t(p_value));
		case Variant::FLOAT:
			return String(format_float(double(p_value)).c_str());
		case Variant::STRING:
			return "\"" + escape_multiline(p_value.operator String()) + "\"";
		default:
			return "null";
	}
}

} // namespace

struct ConfigFile::Sections {
	OrderedMap<OrderedMap<Variant>> values;
};

ConfigFile::ConfigFile() :
		sections_(std::make_unique<Sections>()) {}

// Defined here, where Sections is a complete type, as unique_ptr needs that to delete it.
ConfigFile::~ConfigFile() = default;

void ConfigFile::set_value(const String &p_section, const String &p_key, const Variant &p_value) {
	if (!is_storable(p_value)) {
		standin::log_engine_error(std::string("ConfigFile (stand-in): values of type ") +
				standin::utf8(Variant::get_type_name(p_value.get_type())) + " are not supported; \"" + standin::utf8(p_section) + "/" +
				standin::utf8(p_key) + "\" is left unchanged.");
		return;
	}
	auto &values = sections_->values;
	// NIL removes the key, and the section along with its last key, so has_section finds no empty
	// section and none is written.
	if (p_value.get_type() == Variant::NIL) {
		OrderedMap<Variant> *keys = values.find(p_section);
		if (keys == nullptr) {
			return;
		}
		keys->erase(p_key);
		if (keys->is_empty()) {
			values.erase(p_section);
		}
		return;
	}
	// Keys without a section come first, as they are written without a header.
	values.get_or_insert(p_section, p_section.is_empty()).get_or_insert(p_key) = p_value;
}

Variant ConfigFile::get_value(const String &p_section, const String &p_key, const Variant &p_default) const {
	const OrderedMap<Variant> *keys = sections_->values.find(p_section);
	const Variant *value = keys != nullptr ? keys->find(p_key) : nullptr;
	if (value == nullptr) {
		// A NIL default counts as none given, so the miss is logged; any other default makes the
		// lookup of an optional key quiet.
		if (p_default.get_type() == Variant::NIL) {
			standin::log_engine_error("Couldn't find the given section \"" + standin::utf8(p_section) + "\" and key \"" +
					standin::utf8(p_key) + "\", and no default was given.");
		}
		return p_default;
	}
	return *value;
}

bool ConfigFile::has_section(const String &p_section) const {
	return sections_->values.find(p_section) != nullptr;
}

bool ConfigFile::has_section_key(const String &p_section, const String &p_key) const {
	const OrderedMap<Variant> *keys = sections_->values.find(p_section);
	return keys != nullptr && keys->find(p_key) != nullptr;
}

// Keys without a section are listed under an empty name, which comes first.
PackedStringArray ConfigFile::get_sections() const {
	PackedStringArray names;
	for (const auto &[name, keys] : sections_->values.entries()) {
		names.push_back(name);
	}
	return names;
}

PackedStringArray ConfigFile::get_section_keys(const String &p_section) const {
	PackedStringArray names;
	const OrderedMap<Variant> *keys = sections_->values.find(p_section);
	if (keys == nullptr) {
		standin::log_engine_error("Cannot get keys from nonexistent section \"" + standin::utf8(p_section) + "\".");
		return names;
	}
	for (const auto &[name, value] : keys->entries()) {
		names.push_back(name);
	}
	return names;
}

void ConfigFile::clear() {
	sections_->values.clear();
}

namespace {

Error parse_into(ConfigFile &r_config, const std::string &p_where, std::string_view p_text) {
	std::vector<standin::internal::ConfigEntry> values;
	int line = 0;
	std::string message;
	// The whole text is parsed before anything is stored, so a syntax error leaves r_config as it
	// was.
	const Error error = standin::internal::parse_config_text(p_text, values, line, message);
	if (error != OK) {
		standin::log_engine_error(
				"ConfigFile parse error at " + p_where + ":" + std::to_string(line) + ": " + message + ".");
		return error;
	}
	for (standin::internal::ConfigEntry &parsed : values) {
		// A repeated key keeps its first place but takes the last value, and a null in the text
		// deletes a key set before it.
		r_config.set_value(parsed.section, parsed.key, parsed.value);
	}
	return OK;
}

} // namespace

// Merges into what is already held; call clear first to have just the file's contents.
Error ConfigFile::load(const String &p_path) {
	std::string content;
	const Error error = standin::internal::read_file(standin::internal::globalize_path(p_path), content);
	if (error != OK) {
		return error;
	}
	return parse_into(*this, standin::utf8(p_path), content);
}

Error ConfigFile::parse(const String &p_data) {
	const std::string text = standin::utf8(p_data);
	return parse_into(*this, "<string>", text);
}

// A section a with x set to 1 gives [a], a blank line and x=1; another blank line divides it from
// the next section.
String ConfigFile::encode_to_text() const {
	String text;
	bool first = true;
	for (const auto &[section, keys] : sections_->values.entries()) {
		if (!first) {
			text += "\n";
		}
		first = false;
		if (!section.is_empty()) {
			// The parser ends a header at the first bracket without a backslash before it, so the
			// name a]b is written as [a\]b].
			text += "[" + section.replace("]", "\\]") + "]\n\n";
		}
		for (const auto &[key, value] : keys.entries()) {
			text += encode_key(key) + "=" + encode_value(value) + "\n";
		}
	}
	return text;
}

Error ConfigFile::save(const String &p_path) {
	if (standin::internal::is_user_path(p_path)) {
		standin::internal::ensure_user_data_dir();
	}
	return standin::internal::write_file_replacing(standin::internal::globalize_path(p_path), standin::utf8(encode_to_text()));
}

} // namespace godot
