/*
 * Makes a uniquely named folder and removes its whole tree on destruction, ignoring removal
 * errors.
 */
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qv_test {

TempFolder::TempFolder(const std::string &p_prefix) {
	std::string pattern = (std::filesystem::temp_directory_path() / (p_prefix + "-XXXXXX")).string();
	// mkdtemp writes the final name into its argument, so it gets a writable, null-ended copy;
	// pattern stays unchanged for the error message.
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) == nullptr) {
		throw std::runtime_error("mkdtemp failed for " + pattern);
	}
	path_ = buffer.data();
}

TempFolder::~TempFolder() {
	std::error_code error;
	std::filesystem::remove_all(path_, error);
}

} // namespace qv_test
