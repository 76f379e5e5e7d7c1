#pragma once

#include <flatice_generated.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Messages and bytes of one peer-to-peer message type.
struct TrafficCount {
	uint64_t messages = 0;
	uint64_t bytes = 0;

	bool operator==(const TrafficCount &) const = default;
};

// Counts the peer-to-peer messages one peer sends, by message type. Counting
// is two relaxed atomic additions, so any thread may count while another
// takes a snapshot; a snapshot taken meanwhile may hold a message's count
// without its bytes, which a figure over a whole game can bear.
class MessageTraffic {
public:
	static constexpr size_t TYPE_COUNT = static_cast<size_t>(flatice::GAME_MESSAGE_TYPE_MAX) + 1;
	using Counts = std::array<TrafficCount, TYPE_COUNT>;

	// A GameMessage this peer built, counted under its type (unverified: it
	// must be one); a type out of range counts as NONE.
	void count(std::span<const uint8_t> p_message);
	void count(flatice::GAME_MESSAGE_TYPE p_type, size_t p_bytes);
	Counts snapshot() const;

private:
	std::array<std::atomic<uint64_t>, TYPE_COUNT> messages_{};
	std::array<std::atomic<uint64_t>, TYPE_COUNT> bytes_{};
};

// What was counted from p_before to p_after, two snapshots of one counter.
MessageTraffic::Counts traffic_since(const MessageTraffic::Counts &p_before, const MessageTraffic::Counts &p_after);

// "HEARTBEAT 40 messages 1200 bytes, VOICE_MESSAGE ..." for each type that
// had a message, in type order; "no messages" when none had.
std::string describe_traffic(const MessageTraffic::Counts &p_counts);
