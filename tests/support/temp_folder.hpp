#pragma once

#include <filesystem>
#include <string>

namespace qv_test {

// A new, empty folder under the system's temporary folder, removed with
// everything in it when the object goes. The name starts with the prefix.
class TempFolder {
	std::filesystem::path path_;

public:
	explicit TempFolder(const std::string &p_prefix = "qv-test");
	~TempFolder();
	TempFolder(const TempFolder &) = delete;
	TempFolder &operator=(const TempFolder &) = delete;

	const std::filesystem::path &path() const { return path_; }
};

} // namespace qv_test
