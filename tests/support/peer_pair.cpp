/*
 * Brings two peer processes to a connection in a fixed order: relay, processes, crossed
 * descriptions, ready words. The first step that fails ends the sequence with its reason. The
 * relay comes first because its port and credentials go into both programs' arguments.
 */
#include "support/peer_pair.hpp"

#include <chrono>
#include <vector>

namespace qv_test {

using namespace std::chrono_literals;

PeerPair::PeerPair(const char *p_folder_prefix) :
		folder_(p_folder_prefix), turn_(folder_.path()) {}

bool PeerPair::connect(const std::string &p_program, Peer p_a, Peer p_b, int64_t p_stream, const std::string &p_ready,
		std::string &r_error) {
	if (!turn_.start(&r_error)) {
		return false;
	}
	const auto arguments = [&](const Peer &p_local, const Peer &p_remote) {
		return std::vector<std::string>{ p_program, std::to_string(turn_.port()), turn_.username(), turn_.password(),
			std::to_string(p_local.id), std::to_string(p_remote.id), std::to_string(p_stream), p_local.role };
	};
	// Each side gets its own id first and the other's second, so the two argument lists mirror
	// each other.
	a_.emplace(arguments(p_a, p_b));
	b_.emplace(arguments(p_b, p_a));
	if (!a_->started() || !b_->started()) {
		r_error = "a peer process did not start";
		return false;
	}
	const auto a_sdp = a_->read_line("SDP ", 20s);
	const auto b_sdp = b_->read_line("SDP ", 20s);
	if (!a_sdp.has_value() || !b_sdp.has_value()) {
		r_error = "a peer gave no description";
		return false;
	}
	if (!a_->write_line(*b_sdp) || !b_->write_line(*a_sdp)) {
		r_error = "a peer did not take the other's description";
		return false;
	}
	// The waits run one after the other, so this step can take up to 40 seconds.
	if (!a_->read_line(p_ready, 20s).has_value() || !b_->read_line(p_ready, 20s).has_value()) {
		r_error = "a peer did not say " + p_ready;
		return false;
	}
	return true;
}

} // namespace qv_test
