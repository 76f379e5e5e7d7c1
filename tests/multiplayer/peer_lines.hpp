#pragma once

#include <string>

namespace qv_test {

// The line protocol of the peer programs that two-process tests drive.

// Writes one line to standard output and flushes it; safe from any thread.
void say(const std::string &p_line);

// A line from standard input if one is ready, without waiting. Reads the
// descriptor with a buffer of its own, so that a second line that came with
// the first is not left unseen in a library's buffer. Use it only after any
// reading through std::cin, which leaves nothing buffered once a line has
// been taken whole.
bool poll_line(std::string &r_line);

} // namespace qv_test
