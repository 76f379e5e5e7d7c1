/*
 * Fills a fixed import text with the source path and an imported path derived from the file's
 * name.
 */
#include "support/texture_import.hpp"

namespace qv_test {

std::string texture_import(const std::string &p_source_file) {
	const std::string name = p_source_file.substr(p_source_file.rfind('/') + 1);
	const std::string imported = "res://.godot/imported/" + name + "-00000000000000000000000000000000.ctex";
	return "[remap]\n\nimporter=\"texture\"\ntype=\"CompressedTexture2D\"\nuid=\"uid://bq0test0uid\"\npath=\"" + imported +
			"\"\nmetadata={\n\"vram_texture\": false\n}\n\n[deps]\n\nsource_file=\"" + p_source_file +
			"\"\ndest_files=[\"" + imported + "\"]\n\n[params]\n\ncompress/mode=0\n";
}

} // namespace qv_test
