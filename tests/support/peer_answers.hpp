#pragma once

#include "support/line_process.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qv_test {

// The questions the two-process tests put to their peer programs, and the
// answers read back. A question without an answer in ten seconds fails the
// test and reads as an empty answer.

// The answer to one command, "<WORD> <fields...>": its fields.
std::vector<std::string> ask(LineProcess &p_peer, const std::string &p_command, const std::string &p_answer);

// "STATE", answered as "STATE <key>=<value> ...".
using PeerState = std::map<std::string, std::string>;
PeerState ask_state(LineProcess &p_peer);
// The state on one line, for a failure's message.
std::string text_of(const PeerState &p_state);

// "LOGGED <text>", answered as "LOGGED <n>": the peer's log lines holding the text.
std::size_t logged(LineProcess &p_peer, const std::string &p_text);

} // namespace qv_test
