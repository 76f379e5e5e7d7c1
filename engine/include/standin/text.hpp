#pragma once

// The engine's texts and names as standard strings, for the stand-in's own
// code and for tests. Library code never includes this.

#include <string>

namespace godot {
class String;
class StringName;
}

namespace standin {

// The whole UTF-8 encoding of the text.
std::string utf8(const godot::String &p_text);
// The name's UTF-8 bytes; they live as long as the process.
const std::string &utf8(const godot::StringName &p_name);
// The text's code points.
std::u32string code_points(const godot::String &p_text);
godot::String from_code_points(std::u32string p_text);

} // namespace standin
