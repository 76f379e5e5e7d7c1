#pragma once

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace standin::internal {

// One "key=value" of a configuration file, under its section.
struct ConfigEntry {
	godot::String section;
	godot::String key;
	godot::Variant value;
};

// Reads a configuration file's text, UTF-8 bytes, into its entries in order.
// On a fault, ERR_PARSE_ERROR with the line and the reason of the first one.
godot::Error parse_config_text(std::string_view p_text, std::vector<ConfigEntry> &r_entries, int &r_line,
		std::string &r_message);

} // namespace standin::internal
