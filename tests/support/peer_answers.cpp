/*
 * Puts one-line commands to a peer process and breaks its replies into fields. ask does the
 * exchange and splits on white space; ask_state turns the fields into a map and logged reads the
 * first as a number.
 */
#include "support/peer_answers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace qv_test {

std::vector<std::string> ask(LineProcess &p_peer, const std::string &p_command, const std::string &p_answer) {
	EXPECT_TRUE(p_peer.write_line(p_command));
	const auto line = p_peer.read_line(p_answer, std::chrono::seconds(10));
	EXPECT_TRUE(line.has_value()) << p_command;
	// Without a reply the prefix stands in for the line, so substr leaves an empty string and no
	// fields.
	std::istringstream in(line.value_or(p_answer).substr(p_answer.size()));
	std::vector<std::string> fields;
	for (std::string field; in >> field;) {
		fields.push_back(field);
	}
	return fields;
}

PeerState ask_state(LineProcess &p_peer) {
	PeerState values;
	for (const std::string &field : ask(p_peer, "STATE", "STATE")) {
		// Splits at the first '=', so "k=a=b" stores "a=b" under "k"; a field without '=' is
		// skipped.
		if (const size_t equals = field.find('='); equals != std::string::npos) {
			values[field.substr(0, equals)] = field.substr(equals + 1);
		}
	}
	return values;
}

std::string text_of(const PeerState &p_state) {
	std::string text;
	for (const auto &[key, value] : p_state) {
		text += key + "=" + value + " ";
	}
	return text;
}

std::size_t logged(LineProcess &p_peer, const std::string &p_text) {
	const auto fields = ask(p_peer, "LOGGED " + p_text, "LOGGED");
	return fields.empty() ? 0 : static_cast<std::size_t>(std::atoll(fields[0].c_str()));
}

} // namespace qv_test
