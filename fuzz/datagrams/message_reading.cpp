/*
 * Turns a message into one number by switching on its type and mixing in the fields of that type.
 * Lists, voice bytes and vectors pass through the game's own reading code, so fuzzed input
 * exercises it too. The message must be verified first, because the accessors' results are
 * dereferenced without null checks.
 */
#include "message_reading.hpp"

#include "multiplayer/game_events.hpp"
#include "multiplayer/game_message_reader.hpp"

#include <bit>
#include <cstring>

namespace {

uint64_t bits(float p_value) {
	return std::bit_cast<uint32_t>(p_value);
}

uint64_t fold(const flatice::Vector3 &p_vector) {
	const godot::Vector3 v = game_events::GameEvent::deserialise_vector3(p_vector);
	// The shifts keep equal components from cancelling out: (1, 1, 0) gives 0x40800000, where a
	// plain XOR would give 0.
	return bits(v.x) ^ (bits(v.y) << 1) ^ (bits(v.z) << 2);
}

} // namespace

uint64_t read_every_field(const flatice::GameMessage &p_message) {
	uint64_t sum = p_message.message_type();
	switch (p_message.message_type()) {
		case flatice::GAME_MESSAGE_TYPE_HEARTBEAT: {
			const flatice::Heartbeat *m = p_message.message_as_HEARTBEAT();
			// Cast before adding, so that extreme ids wrap around; signed overflow would be
			// undefined.
			sum += static_cast<uint64_t>(m->player_id()) + static_cast<uint64_t>(m->timestamp_ms());
		} break;
		case flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE:
			for (uint8_t byte : GameMessageReader::get_voice_data(p_message)) {
				// Multiplying makes the order count: from 0, bytes 1 and 2 give 33, while 2 and 1
				// give 63.
				sum = sum * 31 + byte;
			}
			break;
		case flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED: {
			const flatice::PlayerActioned *m = p_message.message_as_PLAYER_ACTIONED();
			sum += fold(m->position()) + fold(m->velocity()) + bits(m->y_rotation()) + m->is_using_primary_skill() +
					m->is_using_secondary_skill();
		} break;
		case flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS:
			for (const flatice::EnemyLocation &enemy : GameMessageReader::get_enemy_locations(p_message)) {
				sum += static_cast<uint64_t>(enemy.id()) + enemy.type() + enemy.is_alive() +
						static_cast<uint64_t>(enemy.target_player_id()) + fold(enemy.position());
			}
			break;
		case flatice::GAME_MESSAGE_TYPE_ENEMY_DIED:
			sum += static_cast<uint64_t>(p_message.message_as_ENEMY_DIED()->enemy_id());
			break;
		case flatice::GAME_MESSAGE_TYPE_FALLING_SPEAR_SPAWNED: {
			const flatice::FallingSpearSpawned *m = p_message.message_as_FALLING_SPEAR_SPAWNED();
			sum += static_cast<uint64_t>(m->spear_id()) + static_cast<uint64_t>(m->player_id()) +
					static_cast<uint64_t>(m->enemy_id());
		} break;
		case flatice::GAME_MESSAGE_TYPE_GOLD_SPAWNED: {
			const flatice::GoldSpawned *m = p_message.message_as_GOLD_SPAWNED();
			sum += static_cast<uint64_t>(m->gold_id()) + fold(m->position());
		} break;
		case flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED:
			sum += static_cast<uint64_t>(p_message.message_as_GOLD_COLLECTED()->gold_id());
			break;
		case flatice::GAME_MESSAGE_TYPE_GAME_SCORE_UPDATED:
			sum += static_cast<uint64_t>(p_message.message_as_GAME_SCORE_UPDATED()->score());
			break;
		case flatice::GAME_MESSAGE_TYPE_HEARTBEAT_PLAYER_DISCONNECTED:
			sum += static_cast<uint64_t>(p_message.message_as_HEARTBEAT_PLAYER_DISCONNECTED()->player_id());
			break;
		default:
			// Type 0 and types this version does not know: nobody reads them.
			break;
	}
	return sum;
}
