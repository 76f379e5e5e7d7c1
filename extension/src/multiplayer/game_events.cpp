/*
 * Serialises game events into FlatBuffers messages, each a root table holding a type tag and one
 * member. Events of fixed size become a struct through write_struct_message, while the voice
 * packet and the enemy list first need a vector and a table of their own. Both routes meet in
 * write_message, which hands the root table to GameEvent::to_ice_message for the final pointer and
 * size.
 */
#include "multiplayer/game_events.hpp"

#include <new>

namespace game_events {

namespace {

// The root table around an already written member. message_type goes in
// before message; the tag is never 0, so it is always written.
inline std::pair<uint8_t *, uint32_t> write_message(flatbuffers::FlatBufferBuilder &p_builder, flatice::GAME_MESSAGE_TYPE p_type,
		flatbuffers::Offset<void> p_member) {
	// FlatBuffers cannot build one table inside another, so the member must be complete before
	// this builder is created.
	flatice::GameMessageBuilder message(p_builder);
	message.add_message_type(p_type);
	message.add_message(p_member);
	return GameEvent::to_ice_message(p_builder, message);
}

// A struct member, copied whole (the generated constructors zero the padding).
template <typename T>
std::pair<uint8_t *, uint32_t> write_struct_message(flatbuffers::FlatBufferBuilder &p_builder, const T &p_member) {
	const auto member = p_builder.CreateStruct(p_member);
	// The tag is derived from T at compile time, so it cannot disagree with the struct written. T
	// must be a member of the message union; for other types the generated trait gives the NONE
	// tag.
	return write_message(p_builder, flatice::GAME_MESSAGE_TYPETraits<T>::enum_value, member.Union());
}

} // namespace

std::pair<uint8_t *, uint32_t> HeartbeatEvent::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::Heartbeat(player_id_, timestamp_ms_));
}

std::pair<uint8_t *, uint32_t> VoiceMessageEvent::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	const std::span<const uint8_t> packet = opus_data_.get_packet();
	// The vector has to be written before VoiceMessageBuilder starts its table, for the same
	// nesting reason.
	const auto data = p_builder.CreateVector(packet.data(), packet.size());
	flatice::VoiceMessageBuilder voice(p_builder);
	voice.add_data(data);
	return write_message(p_builder, flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE, voice.Finish().Union());
}

// Struct fields are stored inline and never left out, so this message does not shrink when values
// are zero or false, as a table could.
std::pair<uint8_t *, uint32_t> PlayerActionedEvent::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder,
			flatice::PlayerActioned(serialise_vector3(position_), serialise_vector3(velocity_), y_rotation_,
					is_using_primary_skill_, is_using_secondary_skill_));
}

std::pair<uint8_t *, uint32_t> EnemyLocationsEvent::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	// The structs are constructed in place in the builder, in record order.
	const auto locations = p_builder.CreateVectorOfStructs<flatice::EnemyLocation>(
			locations_.size(),
			[](size_t p_index, flatice::EnemyLocation *r_location, const std::vector<EnemyLocation> *p_records) {
				const EnemyLocation &record = (*p_records)[p_index];
				// r_location is raw space in the builder, hence placement new. The records arrive
				// through the state pointer passed last, so the lambda captures nothing. With
				// three records it runs for indices 0, 1 and 2; with none, the message still goes
				// out with an empty vector.
				new (r_location) flatice::EnemyLocation(record.get_id(), record.get_type(), record.get_is_alive(),
						record.get_target_player_id(), serialise_vector3(record.get_position()));
			},
			&locations_);
	flatice::EnemyLocationsBuilder table(p_builder);
	table.add_locations(locations);
	return write_message(p_builder, flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS, table.Finish().Union());
}

std::pair<uint8_t *, uint32_t> EnemyDied::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::EnemyDied(enemy_id_));
}

std::pair<uint8_t *, uint32_t> FallingSpearSpawned::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::FallingSpearSpawned(spear_id_, player_id_, enemy_id_));
}

std::pair<uint8_t *, uint32_t> GoldSpawned::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::GoldSpawned(gold_id_, serialise_vector3(position_)));
}

std::pair<uint8_t *, uint32_t> GoldCollected::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::GoldCollected(gold_id_));
}

std::pair<uint8_t *, uint32_t> GameScoreUpdated::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::GameScoreUpdated(score_));
}

std::pair<uint8_t *, uint32_t> HeartbeatPlayerDisconnected::serialise(flatbuffers::FlatBufferBuilder &p_builder) {
	return write_struct_message(p_builder, flatice::HeartbeatPlayerDisconnected(player_id_));
}

// Leaves the builder untouched and returns a size of 0, which NetworkTraversalManager::broadcast
// accepts as success without sending.
std::pair<uint8_t *, uint32_t> NoEvent::serialise(flatbuffers::FlatBufferBuilder &) {
	return { nullptr, 0 };
}

} // namespace game_events
