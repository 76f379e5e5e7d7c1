// The transport against a second process over loopback, through a real coturn
// relay: the way two players' games meet.
#include "ice_test_peer.hpp"

#include "support/temp_folder.hpp"
#include "support/turn_server.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

using namespace qv_test;

namespace {

// A child process whose standard input and output are lines.
class LineProcess {
	pid_t pid_ = -1;
	int to_child_ = -1;
	int from_child_ = -1;
	std::string pending_;

public:
	explicit LineProcess(const std::vector<std::string> &p_arguments) {
		int in[2];
		int out[2];
		if (pipe(in) != 0 || pipe(out) != 0) {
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
		if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
			pid_ = -1;
		}
		posix_spawn_file_actions_destroy(&actions);
		::close(in[0]);
		::close(out[1]);
		to_child_ = in[1];
		from_child_ = out[0];
		fcntl(to_child_, F_SETFD, FD_CLOEXEC);
		fcntl(from_child_, F_SETFD, FD_CLOEXEC);
	}

	~LineProcess() {
		kill();
		::close(to_child_);
		::close(from_child_);
	}

	bool started() const { return pid_ > 0; }

	void write_line(const std::string &p_line) {
		const std::string text = p_line + "\n";
		ASSERT_EQ(::write(to_child_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	}

	// The next line that starts with the prefix, skipping others; no value
	// after the time-out or at the end of the output.
	std::optional<std::string> read_line(const std::string &p_prefix, std::chrono::milliseconds p_timeout) {
		const auto deadline = std::chrono::steady_clock::now() + p_timeout;
		while (true) {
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
			if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
				continue;
			}
			char buffer[8192];
			const ssize_t read = ::read(from_child_, buffer, sizeof(buffer));
			if (read <= 0) {
				return std::nullopt;
			}
			pending_.append(buffer, static_cast<size_t>(read));
		}
	}

	void kill() {
		if (pid_ > 0) {
			::kill(pid_, SIGKILL);
			int status = 0;
			waitpid(pid_, &status, 0);
			pid_ = -1;
		}
	}
};


TEST(IceTwoProcessTest, PlayersInTwoProcessesConnectExchangeDatagramsAndNoticeALostPeer) {
	TempFolder folder("qv-ice2");
	TurnServer turn(folder.path());
	std::string error;
	ASSERT_TRUE(turn.start(&error)) << error;

	constexpr int64_t LOCAL = 11;
	constexpr int64_t REMOTE = 22;
	constexpr int64_t STREAM = 900;
	LineProcess other({ QV_ICE_PEER_PROCESS, std::to_string(turn.port()), turn.username(), turn.password(),
			std::to_string(REMOTE), std::to_string(LOCAL), std::to_string(STREAM) });
	ASSERT_TRUE(other.started());

	IceTestPeer local(LOCAL);
	ASSERT_TRUE(local.manager->create_stream(relay_options(turn, LOCAL, REMOTE, STREAM)));
	const std::string local_sdp = local.wait_sdp(REMOTE);
	ASSERT_FALSE(local_sdp.empty());
	const std::optional<std::string> remote_line = other.read_line("SDP ", std::chrono::seconds(15));
	ASSERT_TRUE(remote_line.has_value());
	const std::string remote_sdp = unescape_line_ends(remote_line->substr(4));
	ASSERT_TRUE(local.manager->connect_ice_player(REMOTE, remote_sdp.c_str()));
	other.write_line("SDP " + escape_line_ends(local_sdp));

	ASSERT_TRUE(local.events.wait_state(REMOTE, ICEConnectionState::CONNECTED));
	EXPECT_TRUE(other.read_line("STATE 11 900 CONNECTED", std::chrono::seconds(15)).has_value());

	std::string hello = "hello from 11";
	ASSERT_TRUE(local.manager->broadcast(hello));
	EXPECT_EQ(other.read_line("MESSAGE ", std::chrono::seconds(10)).value_or(""), "MESSAGE 11 900 hello from 11");
	ASSERT_TRUE(local.events.wait_messages(1));
	const MessageEvent echo = local.events.messages()[0];
	EXPECT_EQ(echo.bytes, "echo:hello from 11");
	EXPECT_EQ(echo.player_id, REMOTE);
	EXPECT_EQ(echo.stream_id, STREAM);

	// The other game dies without a word: consent checks go unanswered and
	// libnice gives the connection up (after about ten seconds; libnice has
	// no setting for that time).
	other.kill();
	EXPECT_TRUE(local.events.wait_state(REMOTE, ICEConnectionState::FAILED, std::chrono::seconds(20)));
}

} // namespace
