/*
 * Runs a TURN relay on the loopback address as a child process and reads its log for figures. A
 * start picks a port, launch spawns the relay, and wait_ready probes it with a STUN client until
 * it answers or the tries run out. start tries several random port blocks, while start_on makes
 * one attempt on the port it is given. The counters parse the file that launch names in
 * --log-file, so they depend on the wording of the relay's verbose output.
 */
#include "support/turn_server.hpp"

#include "support/wait_until.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

extern char **environ;

namespace qv_test {

namespace {

std::string random_token(std::mt19937_64 &p_random, size_t p_length) {
	static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	// sizeof is 63 with the closing null, and the distribution includes both bounds, so 61 is the
	// index of the last character, '9'.
	std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
	std::string text;
	for (size_t i = 0; i < p_length; ++i) {
		text.push_back(alphabet[pick(p_random)]);
	}
	return text;
}

bool udp_port_free(uint16_t p_port) {
	const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0) {
		return false;
	}
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(p_port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// A successful bind shows the port free only at this moment, since the socket is closed again
	// at once; another program can still take it before the relay does.
	const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
	::close(fd);
	return free;
}

// Starts a program with its input from /dev/null and its output appended to
// a file; its process id, or -1.
pid_t spawn(const std::vector<std::string> &p_arguments, const std::filesystem::path &p_output) {
	std::vector<char *> argv;
	for (const std::string &argument : p_arguments) {
		argv.push_back(const_cast<char *>(argument.c_str()));
	}
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, p_output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
	// Standard error joins the same file, so error messages land beside normal output.
	posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
	pid_t pid = -1;
	// Unlike posix_spawn, this searches PATH, so bare program names work.
	const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	return spawned == 0 ? pid : -1;
}

// Runs a program to its end; its exit status, or -1.
int run_program(const std::vector<std::string> &p_arguments, const std::filesystem::path &p_output) {
	const pid_t pid = spawn(p_arguments, p_output);
	int status = 0;
	// Death by a signal gives -1 as well, which no real exit status can equal.
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
		return -1;
	}
	return WEXITSTATUS(status);
}

} // namespace

TurnServer::TurnServer(std::filesystem::path p_folder) :
		folder_(std::move(p_folder)) {
	// The credentials are made once per object, so they stay the same when the relay is stopped
	// and started again.
	std::mt19937_64 random(std::random_device{}());
	username_ = "u";
	username_ += random_token(random, 12);
	password_ = random_token(random, 32);
}

TurnServer::~TurnServer() {
	stop();
}

bool TurnServer::launch(uint16_t p_port, std::string *r_error) {
	// Under `timeout`, so that a relay whose test died without stopping it
	// still ends by itself; `timeout` passes SIGTERM on to it.
	const std::vector<std::string> arguments = {
		"timeout",
		"--kill-after=2",
		std::to_string(MAX_LIFETIME_SECONDS),
		"turnserver",
		"-n",
		"--listening-ip=127.0.0.1",
		"--relay-ip=127.0.0.1",
		"--listening-port=" + std::to_string(p_port),
		"--min-port=" + std::to_string(p_port + 1),
		"--max-port=" + std::to_string(p_port + RELAY_PORTS),
		"--lt-cred-mech",
		"--user=" + username_ + ":" + password_,
		"--realm=" + realm_,
		"--userdb=" + (folder_ / "turndb.sqlite").string(),
		"--pidfile=" + (folder_ / "turnserver.pid").string(),
		"--log-file=" + log_path().string(),
		"--simple-log",
		"--no-tls",
		"--no-dtls",
		"--no-tcp",
		"--no-tcp-relay",
		"--no-cli",
		"--allow-loopback-peers",
		"-v",
	};
	// The process id is that of `timeout`, not of the relay itself. Success here means only that
	// `timeout` was spawned; a missing turnserver shows up later, when wait_ready sees the process
	// end.
	const pid_t pid = spawn(arguments, folder_ / "turnserver.out");
	if (pid < 0) {
		if (r_error != nullptr) {
			*r_error = "cannot run turnserver";
		}
		return false;
	}
	pid_ = pid;
	port_ = p_port;
	return true;
}

bool TurnServer::wait_ready() const {
	const std::filesystem::path output = folder_ / "stunclient.out";
	for (int attempt = 0; attempt < 40; ++attempt) {
		int status = 0;
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			return false; // it ended: most likely a port was taken
		}
		// The client exits with 0 once the relay has answered. `timeout` limits each probe to one
		// second, so a silent port cannot block the loop.
		if (run_program({ "timeout", "1", "turnutils_stunclient", "-p", std::to_string(port_), host_ }, output) == 0) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	return false;
}

bool TurnServer::start_on(uint16_t p_port, std::string *r_error) {
	// A relay that is already running is kept on its present port, even when p_port differs.
	if (is_running()) {
		return true;
	}
	std::error_code error;
	std::filesystem::create_directories(folder_, error);
	if (!launch(p_port, r_error)) {
		return false;
	}
	if (wait_ready()) {
		return true;
	}
	stop();
	if (r_error != nullptr) {
		*r_error = "turnserver did not answer on 127.0.0.1 port " + std::to_string(p_port) + "; see " +
				(folder_ / "turnserver.out").string();
	}
	return false;
}

bool TurnServer::start(std::string *r_error) {
	if (is_running()) {
		return true;
	}
	std::error_code error;
	std::filesystem::create_directories(folder_, error);
	std::mt19937 random(std::random_device{}());
	// Blocks are numbered 0 to 1249, so the listening port is a multiple of 32 steps above 20000:
	// block 0 gives 20000, block 1249 gives 59968.
	std::uniform_int_distribution<int> block(0, (60000 - 20000) / 32 - 1);
	for (int attempt = 0; attempt < 8; ++attempt) {
		const auto base = static_cast<uint16_t>(20000 + block(random) * 32);
		bool all_free = true;
		// Covers the listening port and the RELAY_PORTS ports above it, the same range launch
		// passes on; the first taken port ends the check.
		for (uint16_t port = base; port <= base + RELAY_PORTS && all_free; ++port) {
			all_free = udp_port_free(port);
		}
		if (!all_free) {
			// A block with a taken port still uses up one of the eight attempts.
			continue;
		}
		// A failed spawn does not depend on the port, so no other block is tried.
		if (!launch(base, r_error)) {
			return false;
		}
		if (wait_ready()) {
			return true;
		}
		// The silent relay must be stopped before the next round, because launch overwrites pid_
		// and the old process would be lost.
		stop();
	}
	if (r_error != nullptr) {
		*r_error = "turnserver did not answer on 127.0.0.1; see " + (folder_ / "turnserver.out").string();
	}
	return false;
}

void TurnServer::stop() {
	if (pid_ <= 0) {
		return;
	}
	::kill(pid_, SIGTERM);
	int status = 0;
	// SIGTERM gets two seconds to work, checked with a waitpid that does not block; after that
	// SIGKILL forces the end and the blocking waitpid reaps the process.
	if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2))) {
		::kill(pid_, SIGKILL);
		waitpid(pid_, &status, 0);
	}
	pid_ = -1;
}

std::string TurnServer::log_text() const {
	// The file is read afresh on each call, so the counters see what the relay has written so far;
	// a log that cannot be opened reads as empty and counts as 0.
	std::ifstream in(log_path());
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

size_t TurnServer::allocation_count() const {
	const std::string text = log_text();
	size_t count = 0;
	for (size_t at = text.find("ALLOCATE processed, success"); at != std::string::npos;
			at = text.find("ALLOCATE processed, success", at + 1)) {
		++count;
	}
	return count;
}

uint64_t TurnServer::relayed_packet_count() const {
	const std::string text = log_text();
	// The pattern cannot cross a line break, and each match takes the first "rp=" with digits
	// after "peer usage: ". Two such lines with rp=10 and rp=5 add up to 15.
	static const std::regex usage(R"(peer usage: [^\n]*?rp=(\d+))");
	uint64_t total = 0;
	for (auto it = std::sregex_iterator(text.begin(), text.end(), usage); it != std::sregex_iterator(); ++it) {
		total += std::stoull((*it)[1].str());
	}
	return total;
}

} // namespace qv_test
