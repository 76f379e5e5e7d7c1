#include "util/logger.hpp"

#include <spdlog/spdlog.h>

namespace quornvale {

void init_logger() {
	spdlog::set_pattern(LOG_PATTERN, spdlog::pattern_time_type::local);
}

} // namespace quornvale
