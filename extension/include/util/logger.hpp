#pragma once

// The process-wide log pattern: local time, thread id, level, source file
// and line, message; the level's colour around the whole line.
inline constexpr const char *LOG_PATTERN = "%^%Y-%m-%d %H:%M:%S | %t | %l | %s:%# | %v%$";

// Sets the pattern on spdlog's default logger. Nothing else about logging is
// configured: lines go through the default logger, on the calling thread.
void init_logger();
