// libnice's log lines, which GLib hands to the handlers of their domains, as
// the game's own at the matching level.
#include "multiplayer/juice/juice_manager.hpp"

#include <nice/agent.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace {

// GLib's level of a log line as the ICE library's.
JuiceLogLevel log_level_of(GLogLevelFlags p_level) {
	switch (p_level & G_LOG_LEVEL_MASK) {
		case G_LOG_LEVEL_DEBUG:
			return JuiceLogLevel::DEBUG;
		case G_LOG_LEVEL_INFO:
		case G_LOG_LEVEL_MESSAGE:
			return JuiceLogLevel::INFO;
		case G_LOG_LEVEL_WARNING:
			return JuiceLogLevel::WARN;
		case G_LOG_LEVEL_CRITICAL:
			return JuiceLogLevel::ERROR;
		case G_LOG_LEVEL_ERROR:
			return JuiceLogLevel::FATAL;
		default:
			return JuiceLogLevel::INFO;
	}
}

} // namespace

bool JuiceManager::static_init() {
	static std::once_flag installed;
	std::call_once(installed, [] {
		// Debug output stays off: only information and worse is logged.
		nice_debug_disable(TRUE);
		static constexpr const char *domains[] = { "libnice", "libnice-stun", "libnice-socket", "libnice-pseudotcp",
			"libnice-pseudotcp-verbose", "libnice-verbose" };
		for (const char *domain : domains) {
			g_log_set_handler(domain,
					static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
					[](const gchar *, GLogLevelFlags p_level, const gchar *p_message, gpointer) {
						juice_logger(log_level_of(p_level), p_message);
					},
					nullptr);
		}
	});
	return true;
}

void JuiceManager::static_close() {}

void JuiceManager::juice_logger(JuiceLogLevel p_level, const char *p_message) {
	const char *message = p_message != nullptr ? p_message : "";
	switch (p_level) {
		case JuiceLogLevel::VERBOSE:
		case JuiceLogLevel::DEBUG:
		case JuiceLogLevel::NONE:
			return;
		case JuiceLogLevel::INFO:
			SPDLOG_INFO("{}", message);
			return;
		case JuiceLogLevel::WARN:
			SPDLOG_WARN("{}", message);
			return;
		case JuiceLogLevel::ERROR:
			SPDLOG_ERROR("{}", message);
			return;
		case JuiceLogLevel::FATAL:
			SPDLOG_CRITICAL("{}", message);
			return;
	}
	SPDLOG_INFO("{}", message);
}
