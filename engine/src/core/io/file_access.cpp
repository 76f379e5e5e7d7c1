/*
 * Turns engine paths into file-system paths and does whole-file reads and replacing writes with
 * POSIX calls. The read and write functions take file-system paths, so an engine path has to go
 * through globalize_path first, as file_exists does. The user data folder is process-wide state
 * behind a mutex: it is either set explicitly or worked out at the first request and then kept.
 */
#include <godot_cpp/classes/file_access.hpp>

#include <standin/text.hpp>
#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

#include "core/io/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

namespace standin {

namespace {

struct UserDataDir {
	std::mutex mutex;
	std::optional<std::string> dir;
};

UserDataDir &user_data() {
	static UserDataDir *data = new UserDataDir(); // lives until the process ends
	return *data;
}

// With XDG_DATA_HOME unset and HOME=/home/a, project P gives
// /home/a/.local/share/godot/app_userdata/P. Without a usable HOME either, the system's temporary
// folder is the base.
std::string engine_user_data_dir(const std::string &p_project_name) {
	std::string base;
	const char *xdg = std::getenv("XDG_DATA_HOME");
	const char *home = std::getenv("HOME");
	// A relative XDG_DATA_HOME is ignored, as it would make the folder depend on the working
	// directory.
	if (xdg != nullptr && xdg[0] == '/') {
		base = xdg;
	} else if (home != nullptr && home[0] != '\0') {
		base = std::string(home) + "/.local/share";
	} else {
		std::error_code ec;
		base = std::filesystem::temp_directory_path(ec).string();
	}
	return base + "/godot/app_userdata/" + p_project_name;
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
	int fd_;

public:
	explicit FileDescriptor(int p_fd) :
			fd_(p_fd) {}
	~FileDescriptor() {
		if (fd_ >= 0) {
			::close(fd_);
		}
	}
	FileDescriptor(const FileDescriptor &) = delete;
	FileDescriptor &operator=(const FileDescriptor &) = delete;
	int get() const { return fd_; }
	// Closes now; false when the close reports an error.
	bool close() {
		const int fd = fd_;
		// Forgetting the number first keeps the destructor from closing it again, when another
		// thread may already have been given the same number.
		fd_ = -1;
		return ::close(fd) == 0;
	}
};

bool write_all(int p_fd, const std::string &p_content) {
	size_t written = 0;
	while (written < p_content.size()) {
		// write may take fewer bytes than asked: if 60 of 100 go out, the next round starts at
		// offset 60 with 40 left.
		const ssize_t n = ::write(p_fd, p_content.data() + written, p_content.size() - written);
		if (n < 0) {
			if (errno == EINTR) {
				continue;
			}
			return false;
		}
		written += static_cast<size_t>(n);
	}
	return true;
}

} // namespace

std::string default_user_data_dir(const std::string &p_project_name) {
	return engine_user_data_dir(p_project_name);
}

void set_user_data_dir(const std::string &p_dir) {
	UserDataDir &data = user_data();
	std::lock_guard<std::mutex> lock(data.mutex);
	data.dir = p_dir;
}

std::string user_data_dir() {
	UserDataDir &data = user_data();
	std::lock_guard<std::mutex> lock(data.mutex);
	if (!data.dir.has_value()) {
		// Stored at the first call, so later changes to the environment have no effect;
		// set_user_data_dir still replaces it.
		data.dir = engine_user_data_dir("Quornvale");
	}
	return *data.dir;
}

namespace internal {

namespace {
constexpr const char *USER_PREFIX = "user://";
constexpr const char *RES_PREFIX = "res://";
}

bool is_user_path(const godot::String &p_path) {
	return p_path.begins_with(USER_PREFIX);
}

std::string globalize_path(const godot::String &p_path) {
	const std::string path = standin::utf8(p_path);
	if (p_path.begins_with(RES_PREFIX)) {
		return resource_dir() + "/" + path.substr(std::char_traits<char>::length(RES_PREFIX));
	}
	if (!is_user_path(p_path)) {
		return path;
	}
	return user_data_dir() + "/" + path.substr(std::char_traits<char>::length(USER_PREFIX));
}

void ensure_user_data_dir() {
	std::error_code ec;
	std::filesystem::create_directories(user_data_dir(), ec);
}

godot::Error read_file(const std::string &p_path, std::string &r_content) {
	struct stat st = {};
	// A failed stat is not an error yet: the open below then tells a missing file from one that
	// cannot be opened.
	if (::stat(p_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
		return godot::ERR_FILE_CANT_OPEN;
	}
	// Non-blocking, so that a pipe put in place of the file after the check
	// cannot hold the caller; it is refused by the check below.
	FileDescriptor fd(::open(p_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
	if (fd.get() < 0) {
		return errno == ENOENT ? godot::ERR_FILE_NOT_FOUND : godot::ERR_FILE_CANT_OPEN;
	}
	if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
		return godot::ERR_FILE_CANT_OPEN;
	}
	std::string content;
	char buffer[65536];
	while (true) {
		const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
		if (n < 0) {
			if (errno == EINTR) {
				continue;
			}
			return godot::ERR_FILE_CANT_READ;
		}
		if (n == 0) {
			break;
		}
		content.append(buffer, static_cast<size_t>(n));
	}
	// Assigned after the last read succeeded, so on every error the caller's string is unchanged.
	r_content = std::move(content);
	return godot::OK;
}

godot::Error write_file_replacing(const std::string &p_path, const std::string &p_content) {
	struct stat st = {};
	if (::stat(p_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
		return godot::ERR_FILE_CANT_OPEN;
	}
	// The temporary file sits in the target's folder because rename cannot cross file systems.
	// mkostemp overwrites the X's in place, hence the writable data().
	std::string temp_path = p_path + "-XXXXXX";
	FileDescriptor fd(::mkostemp(temp_path.data(), O_CLOEXEC));
	if (fd.get() < 0) {
		return godot::ERR_FILE_CANT_OPEN;
	}
	::fchmod(fd.get(), 0644);
	// The data is flushed to disk before the rename, so the new name does not come to refer to
	// content that was never written out.
	const bool written = write_all(fd.get(), p_content) && ::fsync(fd.get()) == 0;
	// The close comes first so that it also runs after a failed write. The rename is reached only
	// when close and write both succeeded; any failure removes the temporary file and leaves the
	// target as it was.
	if (!fd.close() || !written || ::rename(temp_path.c_str(), p_path.c_str()) != 0) {
		::unlink(temp_path.c_str());
		return godot::ERR_FILE_CANT_WRITE;
	}
	return godot::OK;
}

} // namespace internal

} // namespace standin

namespace godot {

FileAccess::~FileAccess() = default;

bool FileAccess::file_exists(const String &p_path) {
	const std::string path = standin::internal::globalize_path(p_path);
	struct stat st = {};
	return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace godot
