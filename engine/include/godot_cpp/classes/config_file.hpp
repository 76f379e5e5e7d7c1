#pragma once

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/packed_string_array.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <memory>

namespace godot {

// Values by section and key, kept in the order they were first set, read
// from and written to the engine's configuration-file text format:
//
//   [section]
//
//   key=value
//
// Stand-in: the values it stores, reads and writes are null, booleans,
// integers, floats and texts; a value of another type is refused with an
// engine error.
class ConfigFile : public RefCounted {
	GDCLASS(ConfigFile, RefCounted)

	struct Sections;
	std::unique_ptr<Sections> sections_;

protected:
	static void _bind_methods() {}

public:
	ConfigFile();
	~ConfigFile() override;

	// A null value erases the key, and the section with its last key.
	void set_value(const String &p_section, const String &p_key, const Variant &p_value);
	// The stored value, or p_default when there is none (an engine error when
	// p_default is null too).
	Variant get_value(const String &p_section, const String &p_key, const Variant &p_default = nullptr) const;
	bool has_section(const String &p_section) const;
	bool has_section_key(const String &p_section, const String &p_key) const;
	PackedStringArray get_sections() const;
	// The keys of the section; an engine error and none when it does not exist.
	PackedStringArray get_section_keys(const String &p_section) const;
	void clear();

	// Reads the file and adds its values to those held. A file that cannot be
	// read gives the engine's error (ERR_FILE_NOT_FOUND, ERR_FILE_CANT_OPEN,
	// ERR_FILE_CANT_READ); text that does not parse gives ERR_PARSE_ERROR
	// with an engine error naming the line. On any error nothing of the file
	// is kept (stand-in: the engine keeps the values read before the error).
	Error load(const String &p_path);
	// The same for text held in memory.
	Error parse(const String &p_data);
	// Writes every section to the file, replacing it only once the whole text
	// is written.
	Error save(const String &p_path);
	String encode_to_text() const;
};

} // namespace godot
