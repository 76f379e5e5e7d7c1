#pragma once

#include <project.hpp>

#include <string>

namespace qv_test {

// The game's project read in place, as the engine opens it before its
// autoloads: res:// at the folder, its settings read, its input actions in
// the InputMap (the host starts with an empty one, so call this after making
// it). False with the reason when the settings or an action do not parse.
bool open_project(const std::string &p_dir, standin::ProjectConfig &r_config, std::string &r_error);

} // namespace qv_test
