#pragma once

#include <cstdint>

// How severe a line of the ICE library's own log is, least first.
enum class JuiceLogLevel : int32_t {
	VERBOSE = 0,
	DEBUG = 1,
	INFO = 2,
	WARN = 3,
	ERROR = 4,
	FATAL = 5,
	NONE = 6,
};
