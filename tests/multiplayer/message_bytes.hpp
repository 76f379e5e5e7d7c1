#pragma once

// Helpers for the message tests: byte strings of serialised events and the
// common head of a message whose member is a struct.

#include "multiplayer/game_events.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace qv_test {

using Bytes = std::vector<uint8_t>;

inline Bytes serialise(game_events::GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [data, size] = p_event.serialise(builder);
	return Bytes(data, data + size);
}

inline void put_u16(Bytes &r_bytes, uint16_t p_value) {
	r_bytes.push_back(static_cast<uint8_t>(p_value));
	r_bytes.push_back(static_cast<uint8_t>(p_value >> 8));
}

inline void put_u32(Bytes &r_bytes, uint32_t p_value) {
	for (int i = 0; i < 4; ++i) {
		r_bytes.push_back(static_cast<uint8_t>(p_value >> (8 * i)));
	}
}

inline void put_i64(Bytes &r_bytes, int64_t p_value) {
	for (int i = 0; i < 8; ++i) {
		r_bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(p_value) >> (8 * i)));
	}
}

inline void put_f32(Bytes &r_bytes, float p_value) {
	uint32_t bits;
	std::memcpy(&bits, &p_value, sizeof(bits));
	put_u32(r_bytes, bits);
}

// The 24 bytes in front of a struct member: root offset, the root table's
// vtable, the table with its offset to the member and the tag.
inline Bytes struct_message_head(uint8_t p_tag) {
	Bytes head;
	put_u32(head, 12);
	put_u16(head, 8);
	put_u16(head, 12);
	put_u16(head, 11);
	put_u16(head, 4);
	put_u32(head, 8);
	put_u32(head, 8);
	head.insert(head.end(), { 0, 0, 0, p_tag });
	return head;
}

} // namespace qv_test
