#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv_test {

// A child process spoken to in lines over its standard input and output. It
// is killed when the object goes.
class LineProcess {
	pid_t pid_ = -1;
	int to_child_ = -1;
	int from_child_ = -1;
	std::string pending_;

public:
	explicit LineProcess(const std::vector<std::string> &p_arguments);
	~LineProcess();
	LineProcess(const LineProcess &) = delete;
	LineProcess &operator=(const LineProcess &) = delete;

	bool started() const { return pid_ > 0; }
	bool write_line(const std::string &p_line);
	// The next line that starts with the prefix, skipping others; no value
	// after the time-out or at the end of the output.
	std::optional<std::string> read_line(const std::string &p_prefix, std::chrono::milliseconds p_timeout);
	void kill();
	// Stops the process where it stands (SIGSTOP): its sockets stay open and
	// nothing more is sent or answered, as when its machine hangs. kill()
	// still ends it.
	bool pause();
	// Waits (bounded) for the process to end by itself; its exit status, or
	// no value when it did not end in time (it is then killed).
	std::optional<int> wait(std::chrono::milliseconds p_timeout);
};

} // namespace qv_test
