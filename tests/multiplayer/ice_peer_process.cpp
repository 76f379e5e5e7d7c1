// The other player of the two-process test: one transport in a process of its
// own, driven through its standard input and output, one line each:
//   out: "SDP <description>"                  its local description
//   in:  "SDP <description>"                  the remote description
//   out: "STATE <player> <stream> <state>"    each state change
//   out: "MESSAGE <player> <stream> <text>"   each datagram; it is answered
//                                             with "echo:<text>"
//   in:  "QUIT"                               ends it
// Descriptions travel with their line ends written as "\n". Arguments: the
// relay's port, user name and password, the local and remote player ids and
// the stream id. The relay is on 127.0.0.1; the process ends by itself after
// 60 seconds.
#include "ice_test_peer.hpp"

#include "util/enum_util.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::mutex out_mutex;

void say(const std::string &p_line) {
	std::lock_guard lock(out_mutex);
	std::fwrite(p_line.data(), 1, p_line.size(), stdout);
	std::fputc('\n', stdout);
	std::fflush(stdout);
}


} // namespace

int main(int argc, char **argv) {
	if (argc != 7) {
		std::fprintf(stderr, "usage: %s <turn port> <user> <password> <local id> <remote id> <stream id>\n", argv[0]);
		return 2;
	}
	const auto turn_port = static_cast<uint16_t>(std::atoi(argv[1]));
	const std::string user = argv[2];
	const std::string password = argv[3];
	const int64_t local_id = std::atoll(argv[4]);
	const int64_t remote_id = std::atoll(argv[5]);
	const int64_t stream_id = std::atoll(argv[6]);

	qv_test::IceTestPeer peer(local_id);
	NetworkTraversalManager &manager = *peer.manager;
	manager.set_on_candidate_state_changed([&](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) {
		peer.events.add_state({ p_player, p_stream, p_state });
		say("STATE " + std::to_string(p_player) + " " + std::to_string(p_stream) + " " + EnumUtil::to_string(p_state));
	});
	manager.set_on_message([&](int64_t p_player, int64_t p_stream, std::span<const uint8_t> p_bytes) {
		const std::string text(p_bytes.begin(), p_bytes.end());
		say("MESSAGE " + std::to_string(p_player) + " " + std::to_string(p_stream) + " " + text);
		std::string echo = "echo:" + text;
		manager.broadcast(echo);
	});

	if (!manager.create_stream(qv_test::relay_options(turn_port, user, password, local_id, remote_id, stream_id))) {
		return 1;
	}
	if (!peer.events.wait_gathered(remote_id)) {
		return 1;
	}
	say("SDP " + qv_test::escape_line_ends(manager.get_ice_sdp_string(remote_id).value_or("")));

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	std::string line;
	std::string pending;
	while (std::chrono::steady_clock::now() < deadline) {
		pollfd in{ STDIN_FILENO, POLLIN, 0 };
		if (poll(&in, 1, 100) <= 0) {
			continue;
		}
		char buffer[8192];
		const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof(buffer));
		if (read <= 0) {
			break; // the test has gone
		}
		pending.append(buffer, static_cast<size_t>(read));
		for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
			line = pending.substr(0, end);
			pending.erase(0, end + 1);
			if (line == "QUIT") {
				return 0;
			}
			if (line.rfind("SDP ", 0) == 0) {
				const std::string sdp = qv_test::unescape_line_ends(line.substr(4));
				if (!manager.connect_ice_player(remote_id, sdp.c_str())) {
					say("REFUSED");
				}
			}
		}
	}
	return 0;
}
