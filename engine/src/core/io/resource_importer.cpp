#include <godot_cpp/variant/variant.hpp>

#include <standin/text.hpp>

#include "core/io/file_system.hpp"
#include "core/io/resource_loading.hpp"
#include "core/variant/variant_parser.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace godot::internal {

// An imported file is found through the ".import" file beside it, as the
// engine's importer loader does (core/io/resource_importer.cpp,
// ResourceFormatImporter::_get_path_and_type): its [remap] section names the
// importer and the type it makes, and where the editor put the imported data
// (under res://.godot/imported/). The stand-in cannot read that data, so it
// reads the import's source file ([deps] source_file) as the import did.
bool read_import(const String &p_local_path, ImportedFile &r_import) {
	const String import_path = p_local_path + ".import";
	struct stat st = {};
	if (::stat(standin::internal::globalize_path(import_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
		return false;
	}
	std::string content;
	if (read_resource_file(import_path, content) != OK) {
		return false;
	}
	// The file is in the engine's config notation: "[section]" lines and
	// "key=value" lines, a value running over several lines (the metadata)
	// continuing on lines that start with no key. Only the three strings
	// below are read.
	const VariantParser::ResourceResolver no_resources = [](bool, const String &, Variant &, String &) { return false; };
	std::string section;
	String importer;
	String type;
	String source;
	size_t start = 0;
	while (start < content.size()) {
		size_t end = content.find('\n', start);
		if (end == std::string::npos) {
			end = content.size();
		}
		std::string_view line(content.data() + start, end - start);
		start = end + 1;
		if (!line.empty() && line.back() == '\r') {
			line.remove_suffix(1);
		}
		if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
			section = std::string(line.substr(1, line.size() - 2));
			continue;
		}
		const size_t equal = line.find('=');
		if (equal == std::string_view::npos) {
			continue;
		}
		const std::string_view key = line.substr(0, equal);
		String *target = nullptr;
		if (section == "remap" && key == "importer") {
			target = &importer;
		} else if (section == "remap" && key == "type") {
			target = &type;
		} else if (section == "deps" && key == "source_file") {
			target = &source;
		}
		if (target == nullptr) {
			continue;
		}
		VariantParser parser(line.substr(equal + 1));
		Variant value;
		String reason;
		if (!parser.parse_value(value, no_resources, reason) || value.get_type() != Variant::STRING) {
			return false;
		}
		*target = value;
	}
	if (importer.is_empty() || type.is_empty() || source.is_empty()) {
		return false;
	}
	r_import.importer = importer;
	r_import.type = type;
	// The source stays inside the project, whatever the file says.
	r_import.source_file = localize_resource_path(source);
	return !r_import.source_file.is_empty();
}

} // namespace godot::internal
