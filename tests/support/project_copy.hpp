#pragma once

#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>

namespace qv_test {

// A copy of the game's project folder in a temporary folder, and an empty
// folder for the user data beside it. Given a library, its bin/ folder links
// to it (a build's own, so that builds of other presets never share one).
class ProjectCopy {
	TempDir dir_{ "qv-project" };

public:
	explicit ProjectCopy(const std::filesystem::path &p_library = {});

	std::filesystem::path project() const { return dir_.path() / "project"; }
	std::filesystem::path data_home() const { return dir_.path() / "data"; }
	// The user data folder the engine gives the project under data_home().
	std::filesystem::path user_data() const { return data_home() / "godot" / "app_userdata" / "Quornvale"; }
	// Writes a file of the project, by its path inside the project.
	void write(const std::string &p_name, const std::string &p_content) const;
};

} // namespace qv_test
