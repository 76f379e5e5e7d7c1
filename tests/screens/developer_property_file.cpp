/*
 * Binds the system's /etc to a temporary folder, covers /etc with a tmpfs full of links to that
 * folder and adds the property file as one more link. install records each finished mount in
 * system_etc_ and etc_mounted_, so after a failure halfway the destructor undoes just the steps
 * that were done.
 */
#include "developer_property_file.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qv_test {

namespace {

constexpr const char *ETC = "/etc";
constexpr const char *PROPERTY_FILE_NAME = "quornvale.info";

// Reads errno, so it must come directly after the failed call.
std::string failed(const char *p_what) {
	return std::string(p_what) + ": " + std::strerror(errno);
}

} // namespace

DeveloperPropertyFile::~DeveloperPropertyFile() {
	// The covering tmpfs goes first, in reverse order of mounting.
	if (etc_mounted_) {
		::umount2(ETC, MNT_DETACH);
	}
	if (!system_etc_.empty()) {
		// Lazily, with everything mounted below it; rmdir removes only an
		// empty folder that nothing is mounted on.
		::umount2(system_etc_.c_str(), MNT_DETACH);
		::rmdir(system_etc_.c_str());
	}
}

bool DeveloperPropertyFile::install(const std::string &p_content, std::string &r_reason) {
	// The system's /etc stays reachable, with what is mounted on its files in
	// this namespace (the name server's configuration).
	char system_etc[] = "/tmp/qv-system-etc-XXXXXX";
	if (::mkdtemp(system_etc) == nullptr) {
		r_reason = failed("cannot make a folder for the system's /etc");
		return false;
	}
	if (::mount(ETC, system_etc, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
		// The message is built before rmdir, which could overwrite errno.
		r_reason = failed("cannot keep the system's /etc");
		::rmdir(system_etc);
		return false;
	}
	system_etc_ = system_etc;
	if (::mount("qv-etc", ETC, "tmpfs", 0, "mode=0755") != 0) {
		r_reason = failed("cannot mount a folder on /etc");
		return false;
	}
	etc_mounted_ = true;
	std::error_code error;
	for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(system_etc_, error)) {
		const std::filesystem::path name = entry.path().filename();
		// A link of that name would make the last create_symlink fail because it exists.
		if (name == PROPERTY_FILE_NAME) {
			continue;
		}
		// For example, /etc/hosts becomes a link to hosts inside system_etc_.
		std::filesystem::create_symlink(entry.path(), std::filesystem::path(ETC) / name, error);
		if (error) {
			r_reason = "cannot link /etc/" + name.string() + ": " + error.message();
			return false;
		}
	}
	const std::string written = folder_.write(PROPERTY_FILE_NAME, p_content);
	std::filesystem::create_symlink(written, std::filesystem::path(ETC) / PROPERTY_FILE_NAME, error);
	if (error) {
		r_reason = "cannot place the property file: " + error.message();
		return false;
	}
	return true;
}

} // namespace qv_test
