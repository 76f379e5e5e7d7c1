#pragma once

// The project's settings file, project.godot, read as the engine reads its
// text: "[section]" headers and "key=value" lines, a value running over
// several lines while its brackets are open. The host needs only texts, so a
// value is kept as it is written, and a quoted text can be read back decoded.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

class ProjectSettingsFile {
public:
	struct Entry {
		std::string key;
		std::string value; // as written, without the surrounding blanks
	};
	struct Section {
		std::string name; // empty for the keys before the first section
		std::vector<Entry> entries;
	};

private:
	std::vector<Section> sections_;

public:
	// False with the file, line and reason when the file cannot be read or
	// does not parse; nothing is kept then.
	bool load(const std::string &p_path, std::string *r_error);
	bool parse(const std::string &p_text, const std::string &p_path, std::string *r_error);

	const std::vector<Section> &sections() const { return sections_; }
	// The entries of a section in file order; none when it does not exist.
	std::vector<Entry> entries(const std::string &p_section) const;
	// The value of a key when it is one quoted text, decoded.
	std::optional<std::string> get_string(const std::string &p_section, const std::string &p_key) const;
	// A quoted text with the engine's escapes, decoded; no value when the
	// text is not exactly one quoted text.
	static std::optional<std::string> decode_string(const std::string &p_value);
};

} // namespace standin
