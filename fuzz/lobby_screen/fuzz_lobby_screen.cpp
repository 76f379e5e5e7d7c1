// Runs of Sync service messages into a whole lobby screen: each message is
// delivered as the Sync manager's signal delivers a received one, and a frame
// runs after it. The service's order to move to the game ends a run.

#include "lobby_session.hpp"
#include "world_datagrams.hpp"

#include <flatsync_generated.h>

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

// Made once per process: the engine and its singletons are costly to make.
std::unique_ptr<LobbySession> session;
// The nodes of the engine with no lobby open.
int64_t idle_nodes = 0;

void check(const std::optional<std::string> &p_broken) {
	if (p_broken.has_value()) {
		std::fprintf(stderr, "fuzz_lobby_screen: %s\n", p_broken->c_str());
		std::abort();
	}
}

// What a message tells the harness: its type (NONE when it does not
// verify), and the players whose records it carries, added to r_named.
flatsync::SYNC_MESSAGE_TYPE read_message(std::span<const uint8_t> p_message, std::set<int64_t> &r_named) {
	// Aligned as the received array is: a message sits anywhere in an input.
	const std::vector<uint8_t> bytes(p_message.begin(), p_message.end());
	flatbuffers::Verifier verifier(bytes.data(), bytes.size());
	if (!flatsync::VerifySyncMessageBuffer(verifier)) {
		return flatsync::SYNC_MESSAGE_TYPE_NONE;
	}
	const flatsync::SyncMessage *message = flatsync::GetSyncMessage(bytes.data());
	const auto name = [&](const flatsync::LobbyPlayer *p_player) {
		if (p_player != nullptr) {
			r_named.insert(p_player->player_id());
		}
	};
	if (const auto *snapshot = message->message_as_RESPONSE_GAME_ROOM_SNAPSHOT();
			snapshot != nullptr && snapshot->players() != nullptr) {
		for (const flatsync::LobbyPlayer *player : *snapshot->players()) {
			name(player);
		}
	} else if (const auto *changed = message->message_as_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED()) {
		name(changed->player());
	} else if (const auto *joining = message->message_as_RESPONSE_PLAYER_IS_ABOUT_TO_JOIN()) {
		name(joining->player());
	} else if (const auto *failed = message->message_as_RESPONSE_ICE_FAIL_JOIN_GAME_ROOM()) {
		name(failed->failed_player());
		name(failed->cause_player());
	}
	return message->message_type();
}

// Each distinct engine message is told once: they point at findings
// without being one.
void report_engine_messages() {
	static std::set<std::string> told;
	for (std::string &message : session->take_engine_messages()) {
		if (told.size() < 200 && told.insert(message).second) {
			std::fprintf(stderr, "fuzz_lobby_screen: the engine said: %s\n", message.c_str());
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
	// lobby leaves a few bytes for good; a leak check after every input would
	// take most of the time. Leaks are still reported when the process ends.
	default_flag(p_argc, p_argv, "-detect_leaks=0");
	// Refused and ignored messages log a line each; the lines would only
	// slow the runs.
	spdlog::set_level(spdlog::level::off);
	session = std::make_unique<LobbySession>();
	idle_nodes = session->node_count();
	std::atexit([] { session.reset(); });
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	session->open_lobby();
	// The service's messages share the world's framing: a 16-bit length
	// before each.
	// The players the service has named so far: the list shows no one else,
	// beside the local player before the service names it.
	std::set<int64_t> named;
	for (const auto &message : split_world_datagrams({ p_data, p_size })) {
		const flatsync::SYNC_MESSAGE_TYPE type = read_message(message, named);
		session->receive(message);
		if (session->has_switched()) {
			if (type != flatsync::SYNC_MESSAGE_TYPE_RESPONSE_MOVE_TO_GAME_SCREEN) {
				std::fprintf(stderr, "fuzz_lobby_screen: a message other than the move to the game left the lobby\n");
				std::abort();
			}
			break;
		}
		check(session->find_broken_invariant(static_cast<int32_t>(named.size()) + 1));
	}
	session->close_lobby();
	if (const int32_t left = session->extra_root_children(); left != 0) {
		std::fprintf(stderr, "fuzz_lobby_screen: %d nodes of the lobby are left under the root: %s\n", left,
				session->describe_extra_root_children().c_str());
		std::abort();
	}
	if (const int64_t nodes = session->node_count(); nodes != idle_nodes) {
		std::fprintf(stderr, "fuzz_lobby_screen: %lld nodes after the lobby, %lld before\n",
				static_cast<long long>(nodes), static_cast<long long>(idle_nodes));
		std::abort();
	}
	report_engine_messages();
	return 0;
}
