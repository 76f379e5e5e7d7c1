/*
 * Spawns a program with a pipe on its standard input and another on its standard output, then
 * trades newline-ended text with it. Bytes that arrive past the line being returned stay in
 * pending_ for the next read_line. pid_ ties the rest together: it is positive from a successful
 * spawn until kill or wait has reaped the child, then -1, so no later call signals a process id
 * the system may have given away.
 */
#include "support/line_process.hpp"

#include "support/wait_until.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


extern char **environ;

namespace qv_test {

LineProcess::LineProcess(const std::vector<std::string> &p_arguments) {
	int in[2];
	int out[2];
	if (pipe(in) != 0) {
		return;
	}
	if (pipe(out) != 0) {
		::close(in[0]);
		::close(in[1]);
		return;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
	posix_spawn_file_actions_addclose(&actions, in[1]);
	posix_spawn_file_actions_addclose(&actions, out[0]);
	std::vector<char *> argv;
	for (const std::string &argument : p_arguments) {
		argv.push_back(const_cast<char *>(argument.c_str()));
	}
	argv.push_back(nullptr);
	// posix_spawn takes argv[0] as a path and does not search PATH. It reports failure by its
	// return value, so pid_ is put back to -1 for started() to see.
	if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
		pid_ = -1;
	}
	posix_spawn_file_actions_destroy(&actions);
	::close(in[0]);
	::close(out[1]);
	// The parent's copies of the child's ends are closed by now; had out[1] stayed open here,
	// read_line would never see the end of output.
	to_child_ = in[1];
	from_child_ = out[0];
	// Programs spawned later must not inherit these ends: a stray copy of the write end would keep
	// this child's input open after the parent closes it.
	fcntl(to_child_, F_SETFD, FD_CLOEXEC);
	fcntl(from_child_, F_SETFD, FD_CLOEXEC);
	// A child that is gone must not end the test with SIGPIPE.
	signal(SIGPIPE, SIG_IGN);
}

LineProcess::~LineProcess() {
	kill();
	if (to_child_ >= 0) {
		::close(to_child_);
	}
	if (from_child_ >= 0) {
		::close(from_child_);
	}
}

bool LineProcess::write_line(const std::string &p_line) {
	const std::string text = p_line + "\n";
	// With SIGPIPE ignored, writing to a child that is gone returns -1 and so gives false; a
	// partial write counts as failure too.
	return ::write(to_child_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> LineProcess::read_line(const std::string &p_prefix, std::chrono::milliseconds p_timeout) {
	const auto deadline = std::chrono::steady_clock::now() + p_timeout;
	while (true) {
		// Buffered lines are used up before the pipe is read. With "LOG a\nSTATE x=1\nLO" pending
		// and the prefix "STATE", "LOG a" is dropped for good, "STATE x=1" is returned and "LO"
		// waits for its remainder.
		for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
			std::string line = pending_.substr(0, end);
			pending_.erase(0, end + 1);
			if (line.rfind(p_prefix, 0) == 0) {
				return line;
			}
		}
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			return std::nullopt;
		}
		pollfd fd{ from_child_, POLLIN, 0 };
		// A time-out or an interrupted poll goes back to the deadline check, which decides whether
		// to give up.
		if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
			continue;
		}
		char buffer[8192];
		const ssize_t read = ::read(from_child_, buffer, sizeof(buffer));
		// At the end of output an unfinished last line stays in pending_ and is not returned.
		if (read <= 0) {
			return std::nullopt;
		}
		pending_.append(buffer, static_cast<size_t>(read));
	}
}

void LineProcess::kill() {
	// The guard matters: ::kill with -1 would signal every process the user may signal. SIGKILL
	// also ends a child stopped by pause(), so the blocking waitpid returns.
	if (pid_ > 0) {
		::kill(pid_, SIGKILL);
		int status = 0;
		waitpid(pid_, &status, 0);
		pid_ = -1;
	}
}

bool LineProcess::pause() {
	return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
}

std::optional<int> LineProcess::wait(std::chrono::milliseconds p_timeout) {
	int status = 0;
	if (pid_ > 0 && wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, p_timeout)) {
		pid_ = -1;
		// An exit with status 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137, as
		// shells report it.
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	kill();
	return std::nullopt;
}

} // namespace qv_test
