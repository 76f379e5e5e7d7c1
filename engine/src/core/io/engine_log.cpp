/*
 * Prints errors and warnings to standard error and keeps the prefixed lines in one mutex-guarded
 * list, which take_engine_errors hands over and empties.
 */
#include "core/io/engine_log.hpp"

#include <standin/engine_host.hpp>

#include <cstdio>
#include <mutex>
#include <vector>

namespace standin {

namespace {

struct EngineLog {
	std::mutex mutex;
	std::vector<std::string> messages;
};

EngineLog &engine_log() {
	static EngineLog *log = new EngineLog(); // lives until the process ends
	return *log;
}

void keep(const std::string &p_line) {
	EngineLog &log = engine_log();
	std::lock_guard<std::mutex> lock(log.mutex);
	// From 10000 kept lines on, new ones are still printed but not kept, until the list is taken.
	if (log.messages.size() < 10000) {
		log.messages.push_back(p_line);
	}
}

} // namespace

void log_engine_error(const std::string &p_message) {
	std::fprintf(stderr, "ERROR: %s\n", p_message.c_str());
	keep("ERROR: " + p_message);
}

void log_engine_warning(const std::string &p_message) {
	std::fprintf(stderr, "WARNING: %s\n", p_message.c_str());
	keep("WARNING: " + p_message);
}

std::vector<std::string> take_engine_errors() {
	EngineLog &log = engine_log();
	std::lock_guard<std::mutex> lock(log.mutex);
	std::vector<std::string> out;
	// Swapping with an empty vector under the lock means no line is both returned and left behind.
	out.swap(log.messages);
	return out;
}

void clear_engine_errors() {
	take_engine_errors();
}

} // namespace standin
