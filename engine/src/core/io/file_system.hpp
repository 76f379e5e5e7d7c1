#pragma once

// The engine's file operations behind FileAccess and ConfigFile.

#include <godot_cpp/classes/global_constants.hpp>
#include <godot_cpp/variant/string.hpp>

#include <string>

namespace standin::internal {

// The file-system path of an engine path: "res://" is replaced by the
// project folder, "user://" by the user data folder; any other path is used
// as it stands.
std::string globalize_path(const godot::String &p_path);
bool is_user_path(const godot::String &p_path);

// Reads the whole regular file, without blocking on special files. Errors as
// the engine gives them: ERR_FILE_NOT_FOUND for no such name,
// ERR_FILE_CANT_OPEN for a directory, another kind of node or no access,
// ERR_FILE_CANT_READ for a failed read.
godot::Error read_file(const std::string &p_path, std::string &r_content);

// Writes the content to a temporary file beside the target and renames it
// over the target, so the target holds either the old or the whole new text.
// ERR_FILE_CANT_OPEN when the target is not a regular file or the temporary
// file cannot be made, ERR_FILE_CANT_WRITE when writing or renaming fails.
godot::Error write_file_replacing(const std::string &p_path, const std::string &p_content);

// Creates the user data folder when it does not exist yet, as the engine does
// at start.
void ensure_user_data_dir();

} // namespace standin::internal
