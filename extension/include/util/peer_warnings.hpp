#pragma once

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

// Keeps the warnings about a sender's bad input to about one line a second
// per sender and kind: the first such warning is logged at once; those that
// follow within a second are only counted, and the first one after the
// second has passed is logged with that count. A flood of bad datagrams thus
// costs a counter increment per datagram and a line a second.
// Safe to call from any thread.
class PeerWarnings {
public:
	using Clock = std::chrono::steady_clock;

	// The time between two lines of the same sender and kind.
	static constexpr Clock::duration INTERVAL = std::chrono::seconds(1);
	// Senders and kinds tracked at once; a key beyond them, while every
	// tracked one was heard from within the interval, shares one overflow
	// key so that the table cannot grow with the number of senders named.
	static constexpr size_t MAX_KEYS = 256;

	// Whether a warning of this kind about this sender is to be logged now;
	// r_suppressed gets the number of like warnings left unlogged since the
	// last one logged. The kind must name a string that outlives this table
	// (a literal).
	bool admit(int64_t p_sender_id, std::string_view p_kind, uint64_t &r_suppressed);
	bool admit(int64_t p_sender_id, std::string_view p_kind, uint64_t &r_suppressed, Clock::time_point p_now);

	// Like warnings counted and not yet reported, over every key.
	uint64_t pending() const;

private:
	struct Key {
		int64_t sender_id;
		std::string_view kind;
		bool operator==(const Key &) const = default;
	};
	struct KeyHash {
		size_t operator()(const Key &p_key) const noexcept;
	};
	struct Entry {
		Clock::time_point last_logged;
		uint64_t suppressed = 0;
	};

	mutable std::mutex mutex_;
	std::unordered_map<Key, Entry, KeyHash> entries_;

	void forget_quiet_keys(Clock::time_point p_now);
};

// Logs a warning about a sender's bad input through a PeerWarnings table;
// the line logged after a quiet spell ends with how many like it were left
// out. The source location is the caller's, as with SPDLOG_WARN.
#define QV_PEER_WARN(p_table, p_sender_id, p_kind, p_format, ...)                                                \
	do {                                                                                                         \
		uint64_t qv_suppressed_ = 0;                                                                             \
		if ((p_table).admit((p_sender_id), (p_kind), qv_suppressed_)) {                                          \
			if (qv_suppressed_ == 0) {                                                                           \
				SPDLOG_WARN(p_format, __VA_ARGS__);                                                              \
			} else {                                                                                             \
				SPDLOG_WARN(p_format " ({} more like it since the last)", __VA_ARGS__, qv_suppressed_);          \
			}                                                                                                    \
		}                                                                                                        \
	} while (false)
