/*
 * Logs one warning from a second thread and matches the whole line against a regular expression,
 * field by field. An extra sink on the default logger collects the text.
 */
#include "util/logger.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

TEST(Logger, LinesFromAnyThreadCarryThePatternFields) {
	std::ostringstream out;
	auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
	auto &sinks = spdlog::default_logger()->sinks();
	sinks.push_back(sink);
	// spdlog applies a pattern to the sinks a logger has at that moment, so the sink is added
	// first.
	init_logger();

	long thread_id = 0;
	// The 3 is the distance to the SPDLOG_WARN call; a line added in between breaks the line
	// check.
	const int line = __LINE__ + 3;
	std::thread writer([&thread_id] {
		thread_id = static_cast<long>(::syscall(SYS_gettid));
		SPDLOG_WARN("from a second thread {}", 7);
	});
	writer.join();
	// The sink refers to the local stream and must leave the shared logger before the test
	// returns.
	sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());

	const std::string text = out.str();
	const std::regex pattern(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) \| (\d+) \| warning \| logger_tests\.cpp:(\d+) \| from a second thread 7\n$)");
	std::smatch match;
	ASSERT_TRUE(std::regex_match(text, match, pattern)) << text;
	EXPECT_EQ(std::stol(match[2].str()), thread_id);
	EXPECT_NE(thread_id, static_cast<long>(::syscall(SYS_gettid)));
	EXPECT_EQ(std::stoi(match[3].str()), line);

	// Local time: the stamp is within a minute of now.
	std::tm parsed{};
	std::istringstream(match[1].str()) >> std::get_time(&parsed, "%Y-%m-%d %H:%M:%S");
	// With -1, mktime works out daylight saving itself; 0 would shift a summer stamp by an hour.
	parsed.tm_isdst = -1;
	const std::time_t stamp = std::mktime(&parsed);
	EXPECT_LT(std::abs(std::difftime(std::time(nullptr), stamp)), 60.0);
}

} // namespace
