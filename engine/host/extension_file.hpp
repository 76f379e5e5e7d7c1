#pragma once

// The project's .gdextension files: each names the entry symbol, the oldest
// engine it runs on and the library to load per platform.

#include <string>
#include <vector>

namespace standin {

class EngineHost;

// The .gdextension files of the project folder and its subfolders, in path
// order; hidden folders and folders holding a .gdignore file are skipped, as
// the engine's file scan skips them.
std::vector<std::string> find_extension_files(const std::string &p_project_dir);

// Reads one .gdextension file and loads its library for linux.x86_64 into the
// host, as the engine does at start. False, with the engine's error, when the
// file is incomplete, asks for a newer engine or names no loadable library.
bool load_extension_file(EngineHost &p_host, const std::string &p_project_dir, const std::string &p_file);

} // namespace standin
