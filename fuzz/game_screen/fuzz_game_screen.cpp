// Runs of datagrams from the remote player, through the coordinator's
// verification and dispatch, into a whole game screen of the local player.

#include "screen_session.hpp"
#include "world_datagrams.hpp"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Made once per process: the engine and its singletons are costly to make,
// and their threads run for the whole session.
std::unique_ptr<ScreenSession> session;
// The nodes of the engine with no game running.
int64_t idle_nodes = 0;

void check(const std::optional<std::string> &p_broken) {
	if (p_broken.has_value()) {
		std::fprintf(stderr, "fuzz_game_screen: %s\n", p_broken->c_str());
		std::abort();
	}
}

// Each distinct engine message is told once: they point at findings
// without being one.
void report_engine_messages() {
	static std::set<std::string> told;
	for (std::string &message : session->take_engine_messages()) {
		if (told.size() < 200 && told.insert(message).second) {
			std::fprintf(stderr, "fuzz_game_screen: the engine said: %s\n", message.c_str());
		}
	}
}

// libFuzzer reads its flags after this function; the flags given to the
// program come after this one, so they still decide.
void default_flag(int *p_argc, char ***p_argv, const char *p_flag) {
	static std::vector<char *> arguments;
	arguments.assign(*p_argv, *p_argv + *p_argc);
	arguments.insert(arguments.begin() + 1, const_cast<char *>(p_flag));
	arguments.push_back(nullptr);
	*p_argc = static_cast<int>(arguments.size() - 1);
	*p_argv = arguments.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *p_argc, char ***p_argv) {
	// The stand-in engine keeps every node name it ever generated, so each
	// game leaves a few bytes for good; a leak check after every input would
	// take most of the time. Leaks are still reported when the process ends.
	default_flag(p_argc, p_argv, "-detect_leaks=0");
	// Refused datagrams log a warning each; the lines would only slow the runs.
	spdlog::set_level(spdlog::level::off);
	session = std::make_unique<ScreenSession>();
	idle_nodes = session->node_count();
	std::atexit([] { session.reset(); });
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	session->start_game();
	session->run_frames(1);
	for (const auto &datagram : split_world_datagrams({ p_data, p_size })) {
		session->receive(datagram);
		check(session->find_broken_invariant());
	}
	// The last messages drained, deferred calls and deaths run.
	session->run_frames(3);
	check(session->find_broken_invariant());
	session->end_game();
	if (const int32_t left = session->extra_root_children(); left != 0) {
		std::fprintf(stderr, "fuzz_game_screen: %d nodes of the game are left under the root\n", left);
		std::abort();
	}
	if (const int64_t nodes = session->node_count(); nodes != idle_nodes) {
		std::fprintf(stderr, "fuzz_game_screen: %lld nodes after the game, %lld before\n",
				static_cast<long long>(nodes), static_cast<long long>(idle_nodes));
		std::abort();
	}
	report_engine_messages();
	return 0;
}
