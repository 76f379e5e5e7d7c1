#include "support/project_copy.hpp"

#include <fstream>
#include <stdexcept>

namespace qv_test {

namespace fs = std::filesystem;

ProjectCopy::ProjectCopy(const fs::path &p_library) {
	fs::create_directories(project() / "bin");
	for (const fs::directory_entry &entry : fs::directory_iterator(QV_PROJECT_DIR)) {
		if (entry.path().filename() != "bin") { // what scripts/play put there is not the project's
			fs::copy(entry.path(), project() / entry.path().filename(),
					fs::copy_options::recursive | fs::copy_options::copy_symlinks);
		}
	}
	// A link, not a copy: a sanitised build's library is hundreds of
	// megabytes, and the temporary folder may be small or not allow running
	// what lies in it.
	if (!p_library.empty()) {
		fs::create_symlink(p_library, project() / "bin" / "libquornvale.so");
	}
	fs::create_directories(user_data());
}

void ProjectCopy::write(const std::string &p_name, const std::string &p_content) const {
	const fs::path path = project() / p_name;
	fs::create_directories(path.parent_path());
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << p_content;
	if (!out) {
		throw std::runtime_error("cannot write " + path.string());
	}
}

} // namespace qv_test
