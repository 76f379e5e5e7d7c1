/*
 * Provides the Unix OsAPI, whose socket hooks are empty because Unix sockets need no process-wide
 * setup.
 */
#include "util/os_api.hpp"

#include <unistd.h>

void UnixOsAPI::initialise_sockets() {}

void UnixOsAPI::deinitialise_sockets() {}

std::optional<std::string> UnixOsAPI::get_user_name() const {
	const char *name = getlogin();
	if (name == nullptr || *name == '\0') {
		return std::nullopt;
	}
	// Copied because getlogin() may reuse its buffer.
	return std::string(name);
}

std::unique_ptr<OsAPI> OsAPIFactory::get_os_api() {
	return std::make_unique<UnixOsAPI>();
}
