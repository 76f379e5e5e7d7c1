/*
 * Exchanges whole lines with the test that drives the program: a mutex keeps written lines apart
 * and each is flushed at once, while reading never waits.
 */
#include "peer_lines.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace qv_test {

namespace {
std::mutex out_mutex;
} // namespace

void say(const std::string &p_line) {
	std::lock_guard lock(out_mutex);
	std::fwrite(p_line.data(), 1, p_line.size(), stdout);
	std::fputc('\n', stdout);
	std::fflush(stdout);
}

bool poll_line(std::string &r_line) {
	static std::string pending;
	// The second round finds a line that the first one's read completed; an incomplete one stays
	// in pending for the next call.
	for (int attempt = 0; attempt < 2; ++attempt) {
		if (const size_t end = pending.find('\n'); end != std::string::npos) {
			r_line = pending.substr(0, end);
			pending.erase(0, end + 1);
			return true;
		}
		pollfd fd{ STDIN_FILENO, POLLIN, 0 };
		if (poll(&fd, 1, 0) <= 0) {
			return false;
		}
		char buffer[4096];
		const ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
		if (count <= 0) {
			return false;
		}
		pending.append(buffer, static_cast<size_t>(count));
	}
	return false;
}

} // namespace qv_test
