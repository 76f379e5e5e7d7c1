#pragma once

#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace qv_test {

// Two players' games in two processes of one peer program, meeting over ICE
// through a coturn relay on loopback. The program takes <turn port> <user>
// <password> <local id> <remote id> <stream id> <role>, says "SDP ..." with
// its description, which the pair hands to the other process as the Sync
// service would, and then a word of its own once it is connected.
class PeerPair {
public:
	struct Peer {
		int64_t id;
		const char *role;
	};

	explicit PeerPair(const char *p_folder_prefix);

	// Starts the relay and both processes and waits until both said the
	// ready word; false, with the step that failed, otherwise.
	bool connect(const std::string &p_program, Peer p_a, Peer p_b, int64_t p_stream, const std::string &p_ready,
			std::string &r_error);

	LineProcess &a() { return *a_; }
	LineProcess &b() { return *b_; }
	bool started() const { return a_.has_value() && b_.has_value(); }

private:
	TempDir folder_;
	TurnServer turn_;
	std::optional<LineProcess> a_;
	std::optional<LineProcess> b_;
};

} // namespace qv_test
