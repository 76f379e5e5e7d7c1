/*
 * Lays out a private copy of the game's project with the built extension library in its bin
 * folder, so that a test can overwrite or delete files without touching the source tree.
 */
#include "project_copy.hpp"

#include <fstream>
#include <stdexcept>

namespace qv_test {

namespace fs = std::filesystem;

ProjectCopy::ProjectCopy() {
	fs::copy(QV_PROJECT_DIR, project(), fs::copy_options::recursive);
	// copy_file throws when its target exists, so a library copied along with the project has to
	// go first.
	fs::remove_all(project() / "bin"); // what scripts/play put there
	fs::create_directories(project() / "bin");
	fs::copy_file(QV_EXTENSION_PATH, project() / "bin" / "libquornvale.so");
	fs::create_directories(user_data());
}

void ProjectCopy::write(const std::string &p_name, const std::string &p_content) const {
	const fs::path path = project() / p_name;
	fs::create_directories(path.parent_path());
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << p_content;
	// A failed open also leaves the stream in a failed state, so this check covers it too.
	if (!out) {
		throw std::runtime_error("cannot write " + path.string());
	}
}

} // namespace qv_test
