#include <standin/resource_dir.hpp>

#include <filesystem>
#include <mutex>
#include <optional>

namespace standin {

namespace {

struct ResourceDir {
	std::mutex mutex;
	std::optional<std::string> dir;
};

ResourceDir &resource_dir_state() {
	static ResourceDir *state = new ResourceDir(); // lives until the process ends
	return *state;
}

} // namespace

void set_resource_dir(const std::string &p_dir) {
	ResourceDir &state = resource_dir_state();
	std::lock_guard<std::mutex> lock(state.mutex);
	state.dir = p_dir;
}

std::string resource_dir() {
	ResourceDir &state = resource_dir_state();
	std::lock_guard<std::mutex> lock(state.mutex);
	if (!state.dir.has_value()) {
		std::error_code ec;
		// Without a folder set, the working directory is taken at the first call and kept, so a
		// later change of directory does not move the project.
		state.dir = std::filesystem::current_path(ec).string();
	}
	return *state.dir;
}

} // namespace standin
