#pragma once

#include "support/temp_dir.hpp"

#include <string>

namespace qv_test {

// Puts a developer property file at its fixed path, /etc/quornvale.info, for
// the calling thread's mount namespace only, which must be private and of the
// test's own (qv_sync_test::SilentNameServer::enter makes one). /etc becomes
// a folder of links to the system's entries plus the file, so every other
// file of /etc reads as before. The game reads the file once per process, on
// its first use: call this before anything asks for the configuration.
class DeveloperPropertyFile {
public:
	DeveloperPropertyFile() = default;
	// Undoes the mounts before anything of the folders is removed.
	~DeveloperPropertyFile();
	DeveloperPropertyFile(const DeveloperPropertyFile &) = delete;
	DeveloperPropertyFile &operator=(const DeveloperPropertyFile &) = delete;

	// False, with the reason, when the mounts are refused.
	bool install(const std::string &p_content, std::string &r_reason);

private:
	TempDir folder_{ "qv-etc" };
	// Where the system's /etc stays reachable: outside folder_, so that no
	// recursive removal can ever walk into it; only ever removed with rmdir.
	std::string system_etc_;
	bool etc_mounted_ = false;
};

} // namespace qv_test
