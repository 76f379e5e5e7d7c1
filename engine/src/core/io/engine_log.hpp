#pragma once

#include <standin/text.hpp>

#include <string>

namespace standin {

// Prints an engine error ("ERROR: ...") to the standard error stream and keeps
// it for tests.
void log_engine_error(const std::string &p_message);
void log_engine_warning(const std::string &p_message);

} // namespace standin
