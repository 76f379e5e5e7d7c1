#include "support/log_capture.hpp"

#include <spdlog/sinks/dist_sink.h>

#include <sstream>

namespace qv_test {

namespace {

// Captures are added to and removed from one distributing sink that joins
// the default logger before main runs: the logger's own list of sinks never
// changes while other threads log.
std::shared_ptr<spdlog::sinks::dist_sink_mt> capture_hub() {
	static const std::shared_ptr<spdlog::sinks::dist_sink_mt> hub = [] {
		auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
		spdlog::default_logger()->sinks().push_back(sink);
		return sink;
	}();
	return hub;
}

const bool hub_installed = (capture_hub(), true);

} // namespace

LogCapture::LogCapture() :
		sink_(std::make_shared<CaptureSink>()) {
	sink_->set_pattern("%Y-%m-%d %H:%M:%S | %t | %l | %s:%# | %v");
	capture_hub()->add_sink(sink_);
}

LogCapture::~LogCapture() {
	capture_hub()->remove_sink(sink_);
}

std::string LogCapture::text() const {
	return sink_->text();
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
	sink_->clear();
}

} // namespace qv_test
