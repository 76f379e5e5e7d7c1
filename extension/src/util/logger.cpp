/*
 * Sets spdlog's global output pattern, with timestamps in local time.
 */
#include "util/logger.hpp"

#include <spdlog/spdlog.h>

void init_logger() {
	spdlog::set_pattern(LOG_PATTERN, spdlog::pattern_time_type::local);
}
