/*
 * Keeps running totals of messages and bytes for each game message type in atomic counters, and
 * turns them into snapshots, differences between snapshots and a line of text.
 */
#include "multiplayer/message_traffic.hpp"

#include <flatbuffers/flatbuffers.h>

#include <fmt/format.h>

// With 4-byte offsets the limit is 8 bytes: a message of 7 goes to NONE, and its 7 bytes are still
// counted.
void MessageTraffic::count(std::span<const uint8_t> p_message) {
	// Built by this peer, so read without verifying; too short to hold a
	// root table, it counts as NONE.
	const flatice::GAME_MESSAGE_TYPE type = p_message.size() >= 2 * sizeof(flatbuffers::uoffset_t)
			? flatbuffers::GetRoot<flatice::GameMessage>(p_message.data())->message_type()
			: flatice::GAME_MESSAGE_TYPE_NONE;
	count(type, p_message.size());
}

void MessageTraffic::count(flatice::GAME_MESSAGE_TYPE p_type, size_t p_bytes) {
	const auto index = static_cast<size_t>(p_type);
	// A type outside the table shares slot 0, so the totals stay complete.
	const size_t slot = index < TYPE_COUNT ? index : 0;
	messages_[slot].fetch_add(1, std::memory_order_relaxed);
	bytes_[slot].fetch_add(p_bytes, std::memory_order_relaxed);
}

MessageTraffic::Counts MessageTraffic::snapshot() const {
	Counts counts;
	for (size_t i = 0; i < TYPE_COUNT; ++i) {
		// The loads are independent, so a snapshot taken during a count may include a message
		// without its bytes.
		counts[i].messages = messages_[i].load(std::memory_order_relaxed);
		counts[i].bytes = bytes_[i].load(std::memory_order_relaxed);
	}
	return counts;
}

// Expects the earlier snapshot first: 10 messages before and 14 after give 4.
MessageTraffic::Counts traffic_since(const MessageTraffic::Counts &p_before, const MessageTraffic::Counts &p_after) {
	MessageTraffic::Counts counts;
	for (size_t i = 0; i < MessageTraffic::TYPE_COUNT; ++i) {
		counts[i].messages = p_after[i].messages - p_before[i].messages;
		counts[i].bytes = p_after[i].bytes - p_before[i].bytes;
	}
	return counts;
}

std::string describe_traffic(const MessageTraffic::Counts &p_counts) {
	std::string text;
	for (size_t i = 0; i < MessageTraffic::TYPE_COUNT; ++i) {
		// Types without messages are left out.
		if (p_counts[i].messages == 0) {
			continue;
		}
		fmt::format_to(std::back_inserter(text), "{}{} {} messages {} bytes", text.empty() ? "" : ", ",
				flatice::EnumNameGAME_MESSAGE_TYPE(static_cast<flatice::GAME_MESSAGE_TYPE>(i)), p_counts[i].messages,
				p_counts[i].bytes);
	}
	return text.empty() ? "no messages" : text;
}
