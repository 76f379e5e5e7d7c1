#pragma once

#include "multiplayer/opus_data.hpp"

#include <flatice_generated.h>

#include <godot_cpp/variant/vector2.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <utility>
#include <vector>

// Outgoing peer-to-peer events. Each writes itself as one finished
// flatice::GameMessage. Events are created on the thread that raises them and
// handed over by unique ownership; they are serialised only on the sync
// coordinator's outgoing thread, into its single builder.
namespace game_events {

class GameEvent {
public:
	virtual ~GameEvent() = default;

	// Writes one complete message into the builder (cleared by the caller) and
	// finishes it. The bytes stay valid until the builder is cleared or
	// written again.
	virtual std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) = 0;

	// Ends the root table begun by p_message and finishes the buffer without
	// file identifier and without size prefix.
	static std::pair<uint8_t *, uint32_t> to_ice_message(flatbuffers::FlatBufferBuilder &p_builder,
			flatice::GameMessageBuilder &p_message) {
		p_builder.Finish(p_message.Finish());
		return { p_builder.GetBufferPointer(), p_builder.GetSize() };
	}

	static flatice::Vector3 serialise_vector3(const godot::Vector3 &p_vector) {
		return flatice::Vector3(p_vector.x, p_vector.y, p_vector.z);
	}
	static godot::Vector3 deserialise_vector3(const flatice::Vector3 &p_vector) {
		return godot::Vector3(p_vector.x(), p_vector.y(), p_vector.z());
	}
	static flatice::Vector2 serialise_vector2(const godot::Vector2 &p_vector) {
		return flatice::Vector2(p_vector.x, p_vector.y);
	}
	static godot::Vector2 deserialise_vector2(const flatice::Vector2 &p_vector) {
		return godot::Vector2(p_vector.x(), p_vector.y());
	}
};

class HeartbeatEvent : public GameEvent {
	int64_t player_id_;
	int64_t timestamp_ms_;

public:
	HeartbeatEvent(int64_t p_player_id, int64_t p_timestamp_ms) :
			player_id_(p_player_id), timestamp_ms_(p_timestamp_ms) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class VoiceMessageEvent : public GameEvent {
	OpusData opus_data_;

public:
	explicit VoiceMessageEvent(OpusData &&p_opus_data) :
			opus_data_(std::move(p_opus_data)) {}
	// The packet's bytes (OpusData::get_packet: never more than the buffer
	// holds, none for a size of 0 or less).
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class PlayerActionedEvent : public GameEvent {
	godot::Vector3 position_;
	godot::Vector3 velocity_;
	float y_rotation_ = 0;
	bool is_using_primary_skill_ = false;
	bool is_using_secondary_skill_ = false;

public:
	PlayerActionedEvent() = default;
	void set_position(godot::Vector3 p_position) { position_ = p_position; }
	void set_velocity(godot::Vector3 p_velocity) { velocity_ = p_velocity; }
	void set_y_rotation(float p_y_rotation) { y_rotation_ = p_y_rotation; }
	void set_is_using_primary_skill(bool p_is_using) { is_using_primary_skill_ = p_is_using; }
	void set_is_using_secondary_skill(bool p_is_using) { is_using_secondary_skill_ = p_is_using; }
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

// One enemy's state, as the enemy manager records it for EnemyLocationsEvent.
class EnemyLocation {
	int64_t id_;
	uint32_t type_ = 0;
	bool is_alive_ = false;
	int64_t target_player_id_ = 0;
	godot::Vector3 position_;

public:
	explicit EnemyLocation(int64_t p_id) :
			id_(p_id) {}
	void set_type(uint32_t p_type) { type_ = p_type; }
	void set_is_alive(bool p_is_alive) { is_alive_ = p_is_alive; }
	void set_target_player_id(int64_t p_target_player_id) { target_player_id_ = p_target_player_id; }
	void set_position(godot::Vector3 p_position) { position_ = p_position; }

	int64_t get_id() const { return id_; }
	uint32_t get_type() const { return type_; }
	bool get_is_alive() const { return is_alive_; }
	int64_t get_target_player_id() const { return target_player_id_; }
	godot::Vector3 get_position() const { return position_; }
};

class EnemyLocationsEvent : public GameEvent {
	std::vector<EnemyLocation> locations_;

public:
	explicit EnemyLocationsEvent(std::vector<EnemyLocation> &&p_locations) :
			locations_(std::move(p_locations)) {}
	// An empty list still writes a vector, of length 0.
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class EnemyDied : public GameEvent {
	int64_t enemy_id_;

public:
	explicit EnemyDied(int64_t p_enemy_id) :
			enemy_id_(p_enemy_id) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class FallingSpearSpawned : public GameEvent {
	int64_t spear_id_;
	int64_t player_id_;
	int64_t enemy_id_;

public:
	FallingSpearSpawned(int64_t p_spear_id, int64_t p_player_id, int64_t p_enemy_id) :
			spear_id_(p_spear_id), player_id_(p_player_id), enemy_id_(p_enemy_id) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class GoldSpawned : public GameEvent {
	int64_t gold_id_;
	godot::Vector3 position_;

public:
	GoldSpawned(int64_t p_gold_id, godot::Vector3 p_position) :
			gold_id_(p_gold_id), position_(p_position) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class GoldCollected : public GameEvent {
	int64_t gold_id_;

public:
	explicit GoldCollected(int64_t p_gold_id) :
			gold_id_(p_gold_id) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class GameScoreUpdated : public GameEvent {
	int32_t score_;

public:
	explicit GameScoreUpdated(int32_t p_score) :
			score_(p_score) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

class HeartbeatPlayerDisconnected : public GameEvent {
	int64_t player_id_;

public:
	explicit HeartbeatPlayerDisconnected(int64_t p_player_id) :
			player_id_(p_player_id) {}
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

// Stands for "nothing to send": writes nothing and leaves the builder as it
// was.
class NoEvent : public GameEvent {
public:
	std::pair<uint8_t *, uint32_t> serialise(flatbuffers::FlatBufferBuilder &p_builder) override;
};

} // namespace game_events
