#pragma once

// The folder that "res://" paths stand for: the project folder. By default it
// is the current folder when first asked; the host points it at the project
// it runs and tests at a temporary folder. Safe to call from any thread.

#include <string>

namespace standin {

void set_resource_dir(const std::string &p_dir);
std::string resource_dir();

} // namespace standin
