#pragma once

#include <flatice_generated.h>

#include <cstdint>
#include <span>

// Safe reads of a verified message's parts that may be absent: a voice or
// enemy-list message may come without its table, and the table without its
// vector. Each answers an empty range then, never null.
class GameMessageReader {
public:
	// The packet of a VOICE_MESSAGE; empty for any other type.
	static std::span<const uint8_t> get_voice_data(const flatice::GameMessage &p_message) {
		const flatice::VoiceMessage *voice = p_message.message_as_VOICE_MESSAGE();
		if (voice == nullptr || voice->data() == nullptr) {
			return {};
		}
		return { voice->data()->data(), voice->data()->size() };
	}

	// The enemies of an ENEMY_LOCATIONS, in the sender's order; empty for any
	// other type.
	static std::span<const flatice::EnemyLocation> get_enemy_locations(const flatice::GameMessage &p_message) {
		const flatice::EnemyLocations *enemies = p_message.message_as_ENEMY_LOCATIONS();
		if (enemies == nullptr || enemies->locations() == nullptr) {
			return {};
		}
		// Verification made sure the structs are aligned and inside the buffer.
		return { reinterpret_cast<const flatice::EnemyLocation *>(enemies->locations()->Data()),
			enemies->locations()->size() };
	}
};
