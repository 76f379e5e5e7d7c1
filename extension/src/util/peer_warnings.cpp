/*
 * Limits how often a warning is let through for each pair of sender and kind, counting those held
 * back so that the next admitted one can report them. A mutex guards the table, and a bounded
 * number of keys keeps it from growing with the number of senders.
 */
#include "util/peer_warnings.hpp"

#include <functional>
#include <limits>

namespace {
// The key that senders beyond the table's size share.
constexpr int64_t OVERFLOW_SENDER = std::numeric_limits<int64_t>::min();
constexpr std::string_view OVERFLOW_KIND = "other senders";
} // namespace

// Mixes the sender's hash into the kind's asymmetrically, so that equal hashes do not cancel out
// as they would in a plain xor.
size_t PeerWarnings::KeyHash::operator()(const Key &p_key) const noexcept {
	const size_t sender = std::hash<int64_t>{}(p_key.sender_id);
	const size_t kind = std::hash<std::string_view>{}(p_key.kind);
	return sender ^ (kind + 0x9e3779b97f4a7c15ULL + (sender << 6) + (sender >> 2));
}

bool PeerWarnings::admit(int64_t p_sender_id, std::string_view p_kind, uint64_t &r_suppressed) {
	return admit(p_sender_id, p_kind, r_suppressed, Clock::now());
}

// Takes no lock itself; admit() calls it with mutex_ held.
void PeerWarnings::forget_quiet_keys(Clock::time_point p_now) {
	// A key whose last line is older than the interval and that has nothing
	// left to report starts afresh anyway: dropping it loses nothing.
	std::erase_if(entries_, [p_now](const auto &p_entry) {
		return p_entry.second.suppressed == 0 && p_now - p_entry.second.last_logged >= INTERVAL;
	});
}

bool PeerWarnings::admit(int64_t p_sender_id, std::string_view p_kind, uint64_t &r_suppressed,
		Clock::time_point p_now) {
	std::lock_guard<std::mutex> lock(mutex_);
	Key key{ p_sender_id, p_kind };
	auto found = entries_.find(key);
	if (found == entries_.end()) {
		if (entries_.size() >= MAX_KEYS) {
			forget_quiet_keys(p_now);
		}
		// Still full after the clean-up: the newcomer shares the overflow key, so the table holds
		// at most MAX_KEYS + 1 entries.
		if (entries_.size() >= MAX_KEYS) {
			key = Key{ OVERFLOW_SENDER, OVERFLOW_KIND };
			found = entries_.find(key);
		}
	}
	if (found == entries_.end()) {
		entries_.emplace(key, Entry{ p_now, 0 });
		r_suppressed = 0;
		return true;
	}
	Entry &entry = found->second;
	// r_suppressed is left untouched on refusal. After one admitted warning, three more within
	// INTERVAL are refused, and the next one after it returns true with r_suppressed at 3.
	if (p_now - entry.last_logged < INTERVAL) {
		++entry.suppressed;
		return false;
	}
	r_suppressed = entry.suppressed;
	entry.suppressed = 0;
	entry.last_logged = p_now;
	return true;
}

uint64_t PeerWarnings::pending() const {
	std::lock_guard<std::mutex> lock(mutex_);
	uint64_t total = 0;
	for (const auto &[key, entry] : entries_) {
		total += entry.suppressed;
	}
	return total;
}
