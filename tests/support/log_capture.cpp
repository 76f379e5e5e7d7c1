#include "support/log_capture.hpp"

#include <algorithm>

namespace qv_test {

LogCapture::LogCapture() :
		sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_, true)) {
	auto logger = spdlog::default_logger();
	// The sink takes the logger's current pattern.
	sink_->set_pattern("%Y-%m-%d %H:%M:%S | %t | %l | %s:%# | %v");
	logger->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
	auto &sinks = spdlog::default_logger()->sinks();
	sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::string LogCapture::text() const {
	spdlog::default_logger()->flush();
	return stream_.str();
}

std::vector<std::string> LogCapture::lines() const {
	std::vector<std::string> out;
	std::istringstream in(text());
	for (std::string line; std::getline(in, line);) {
		out.push_back(line);
	}
	return out;
}

bool LogCapture::contains(const std::string &p_text) const {
	return text().find(p_text) != std::string::npos;
}

size_t LogCapture::count(const std::string &p_text) const {
	size_t n = 0;
	for (const auto &line : lines()) {
		if (line.find(p_text) != std::string::npos) {
			++n;
		}
	}
	return n;
}

void LogCapture::clear() {
	spdlog::default_logger()->flush();
	stream_.str("");
}

} // namespace qv_test
