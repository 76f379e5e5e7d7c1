#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv_test {

// Keeps the formatted lines that reach it; safe to read while other threads
// log.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
	std::string text_;

protected:
	void sink_it_(const spdlog::details::log_msg &p_message) override {
		spdlog::memory_buf_t formatted;
		formatter_->format(p_message, formatted);
		text_.append(formatted.data(), formatted.size());
	}
	void flush_() override {}

public:
	std::string text() {
		std::lock_guard<std::mutex> lock(mutex_);
		return text_;
	}
	void clear() {
		std::lock_guard<std::mutex> lock(mutex_);
		text_.clear();
	}
};

// Captures what the default logger writes while it lives, with the logger's
// pattern and without colour codes.
class LogCapture {
	std::shared_ptr<CaptureSink> sink_;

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
