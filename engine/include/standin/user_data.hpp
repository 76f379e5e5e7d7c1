#pragma once

// The folder that "user://" paths stand for. By default it is the engine's
// per-user data folder of the project ($XDG_DATA_HOME, or ~/.local/share,
// then godot/app_userdata/<project name>, "Quornvale" until the host names
// the project it runs); tests point it at a temporary folder before anything
// reads or writes there. Safe to call from any thread.

#include <string>

namespace standin {

// The engine's per-user data folder of a project of that name.
std::string default_user_data_dir(const std::string &p_project_name);
void set_user_data_dir(const std::string &p_dir);
std::string user_data_dir();

} // namespace standin
