#pragma once

#include <filesystem>
#include <string>

namespace qv_test {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
	std::filesystem::path path_;

public:
	// The folder's name starts with the prefix.
	explicit TempDir(const std::string &p_prefix = "qv-test");
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	const std::filesystem::path &path() const { return path_; }
	// The path of a name inside the folder.
	std::string file(const std::string &p_name) const { return (path_ / p_name).string(); }
	// Writes the bytes to a file inside the folder and returns its path.
	std::string write(const std::string &p_name, const std::string &p_content) const;
	// The whole content of a file inside the folder; empty when it cannot be read.
	std::string read(const std::string &p_name) const;
};

} // namespace qv_test
