/*
 * Builds the message by the real route, serialising an event and then verifying its bytes, so
 * tests hand observers the same form that network input takes. The defaults describe a soldier
 * standing still and using no skill.
 */
#pragma once

#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"

#include <godot_cpp/variant/vector3.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace qv_test {

// A verified PLAYER_ACTIONED datagram as the given peer's connection delivers
// it.
inline IncomingMessage player_actioned(int64_t p_sender, const godot::Vector3 &p_position,
		const godot::Vector3 &p_velocity = godot::Vector3(), float p_y_rotation = 0, bool p_primary = false,
		bool p_secondary = false) {
	game_events::PlayerActionedEvent event;
	event.set_position(p_position);
	event.set_velocity(p_velocity);
	event.set_y_rotation(p_y_rotation);
	event.set_is_using_primary_skill(p_primary);
	event.set_is_using_secondary_skill(p_secondary);
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [data, size] = event.serialise(builder);
	IncomingMessage message(p_sender, p_sender, std::span<const uint8_t>(data, size));
	// EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
	// function that returns one.
	EXPECT_TRUE(message.deserialise());
	return message;
}

} // namespace qv_test
