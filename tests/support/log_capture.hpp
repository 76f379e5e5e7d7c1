#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qv_test {

// Captures what the default logger writes while it lives. Lines are kept with
// the logger's own pattern, without colour codes.
class LogCapture {
	std::ostringstream stream_;
	std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;

public:
	LogCapture();
	~LogCapture();
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	std::string text() const;
	std::vector<std::string> lines() const;
	// Whether some line contains the text.
	bool contains(const std::string &p_text) const;
	// How many lines contain the text.
	size_t count(const std::string &p_text) const;
	void clear();
};

} // namespace qv_test
