/*
 * Creates a uniquely named folder, reads and writes whole files in it as raw bytes, and deletes
 * the tree on destruction.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace qv_test {

TempDir::TempDir(const std::string &p_prefix) {
	std::string pattern = (std::filesystem::temp_directory_path() / (p_prefix + "-XXXXXX")).string();
	// mkdtemp replaces the six X's in place, so pattern then holds the real name.
	if (::mkdtemp(pattern.data()) == nullptr) {
		throw std::runtime_error("cannot create a temporary folder");
	}
	path_ = pattern;
}

TempDir::~TempDir() {
	std::error_code ec;
	// The error_code overload reports failure without throwing, as a destructor must.
	std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &p_name, const std::string &p_content) const {
	const std::string path = file(p_name);
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(p_content.data(), static_cast<std::streamsize>(p_content.size()));
	if (!out) {
		throw std::runtime_error("cannot write " + path);
	}
	return path;
}

std::string TempDir::read(const std::string &p_name) const {
	std::ifstream in(file(p_name), std::ios::binary);
	std::string content;
	char buffer[65536];
	// The last short block fails the read but still has a count: 70000 bytes arrive as 65536, then
	// 4464.
	while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
		content.append(buffer, static_cast<size_t>(in.gcount()));
	}
	return content;
}

} // namespace qv_test
