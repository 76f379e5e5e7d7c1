// Serialising and verifying one message of each of the three common kinds,
// through the game's events and IncomingMessage and, beside them, with the
// bare FlatBuffers builder and verifier producing and checking the same
// bytes. Run: messages_bench (release preset).

#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"

#include <benchmark/benchmark.h>

#include <oneapi/tbb/scalable_allocator.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace game_events;

namespace {

// Times writing and checking of three message kinds, each through two routes. Small factories
// build the game events, and the bare_ writers fill a builder directly from equal values.
// serialise_ours and serialise_bare loop over the writing; verify_ours and verify_bare loop over
// checking bytes that bytes_of took from an event, so both verifiers see the same input. The BM_
// functions only pair an input with a loop. The benchmark names ending in 30 repeat ENEMY_COUNT,
// so change them together.
constexpr int ENEMY_COUNT = 30;
constexpr int32_t VOICE_PACKET_SIZE = 100;

// Plain values of one enemy, from which both the event and the bare writer are filled, so the two
// lists cannot drift apart.
struct EnemyRecord {
	int64_t id;
	uint32_t type;
	bool is_alive;
	int64_t target_player_id;
	godot::Vector3 position;
};

// Fixed values without randomness, so runs are comparable. For i = 7 the record has id 107, type
// 1, is alive, targets player 7 and stands at (7, 0.5, -7). Every fifth record, starting with the
// first, is not alive: 6 of 30.
std::vector<EnemyRecord> enemy_records() {
	std::vector<EnemyRecord> records;
	for (int64_t i = 0; i < ENEMY_COUNT; ++i) {
		records.push_back({ i + 100, static_cast<uint32_t>(i % 3), i % 5 != 0, 7,
				godot::Vector3(static_cast<float>(i), 0.5f, -static_cast<float>(i)) });
	}
	return records;
}

// The same numbers are written out again in BM_Messages_Serialise_PlayerActioned_Bare. Change both
// places, or the two benchmarks no longer write the same message.
std::unique_ptr<GameEvent> player_actioned_event() {
	auto event = std::make_unique<PlayerActionedEvent>();
	event->set_position(godot::Vector3(1.5f, 0.0f, -3.25f));
	event->set_velocity(godot::Vector3(5.0f, 0.0f, 0.0f));
	event->set_y_rotation(0.75f);
	event->set_is_using_primary_skill(true);
	return event;
}

// The list is built once, before the timed loop, so converting the records is not part of the
// result.
std::unique_ptr<GameEvent> enemy_locations_event() {
	std::vector<EnemyLocation> locations;
	for (const EnemyRecord &r : enemy_records()) {
		EnemyLocation location(r.id);
		location.set_type(r.type);
		location.set_is_alive(r.is_alive);
		location.set_target_player_id(r.target_player_id);
		location.set_position(r.position);
		locations.push_back(location);
	}
	return std::make_unique<EnemyLocationsEvent>(std::move(locations));
}

std::unique_ptr<GameEvent> voice_event() {
	OpusData packet;
	// Fills the packet's own buffer and then declares how much of it counts. Size and fill byte
	// match the vector in the bare voice benchmark.
	std::memset(packet.get_data(), 0x3C, VOICE_PACKET_SIZE);
	packet.set_size(VOICE_PACKET_SIZE);
	return std::make_unique<VoiceMessageEvent>(std::move(packet));
}

// The same messages with the bare builder. Like the events, each writer is
// one call that reads its values from memory, so that neither side gets
// constants folded into the benchmark loop.
struct PlayerState {
	// Lives in the caller and is passed by reference, so the writer has to load the fields at run
	// time.
	godot::Vector3 position;
	godot::Vector3 velocity;
	float y_rotation;
	bool primary;
	bool secondary;
};

[[gnu::noinline]] void bare_player_actioned(flatbuffers::FlatBufferBuilder &r_builder, const PlayerState &p_state) {
	// FlatBuffers does not allow an object to be created while a table is open, so the struct is
	// written before GameMessageBuilder starts.
	const auto member = r_builder.CreateStruct(flatice::PlayerActioned(
			flatice::Vector3(p_state.position.x, p_state.position.y, p_state.position.z),
			flatice::Vector3(p_state.velocity.x, p_state.velocity.y, p_state.velocity.z), p_state.y_rotation,
			p_state.primary, p_state.secondary));
	flatice::GameMessageBuilder message(r_builder);
	// A union takes two fields: the type tells a reader and the verifier how to interpret the
	// offset stored beside it, so the two must agree.
	message.add_message_type(flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED);
	message.add_message(member.Union());
	// The inner Finish closes the table and yields its offset; the outer one makes that table the
	// root of the buffer.
	r_builder.Finish(message.Finish());
}

[[gnu::noinline]] void bare_enemy_locations(flatbuffers::FlatBufferBuilder &r_builder, const std::vector<EnemyRecord> &p_records) {
	const auto vector = r_builder.CreateVectorOfStructs<flatice::EnemyLocation>(
			p_records.size(),
			[](size_t p_index, flatice::EnemyLocation *r_location, const std::vector<EnemyRecord> *p_state) {
				const EnemyRecord &r = (*p_state)[p_index];
				// Constructs each struct in place in the builder's memory, so no temporary array
				// is filled and copied.
				new (r_location) flatice::EnemyLocation(r.id, r.type, r.is_alive, r.target_player_id,
						flatice::Vector3(r.position.x, r.position.y, r.position.z));
			},
			&p_records);
	// Built from the inside out: the vector first, then the table that refers to it, then the
	// message around both.
	const auto table = flatice::CreateEnemyLocations(r_builder, vector);
	flatice::GameMessageBuilder message(r_builder);
	message.add_message_type(flatice::GAME_MESSAGE_TYPE_ENEMY_LOCATIONS);
	message.add_message(table.Union());
	r_builder.Finish(message.Finish());
}

[[gnu::noinline]] void bare_voice(flatbuffers::FlatBufferBuilder &r_builder, const std::vector<uint8_t> &p_packet) {
	// Copies the packet into the builder, so the buffer does not refer to p_packet afterwards.
	const auto data = r_builder.CreateVector(p_packet.data(), p_packet.size());
	const auto table = flatice::CreateVoiceMessage(r_builder, data);
	flatice::GameMessageBuilder message(r_builder);
	message.add_message_type(flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE);
	message.add_message(table.Union());
	r_builder.Finish(message.Finish());
}

void serialise_ours(benchmark::State &r_state, std::unique_ptr<GameEvent> p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	for (auto _ : r_state) {
		// Clear keeps the memory already allocated. If a message outgrows the initial 1024 bytes,
		// the growth is paid in the first pass and not in each one.
		builder.Clear();
		auto result = p_event->serialise(builder);
		benchmark::DoNotOptimize(result);
		// Makes the compiler treat the written buffer as observed; otherwise it could drop stores
		// that nothing reads.
		benchmark::ClobberMemory();
	}
}

// p_write receives a cleared builder and must leave it finished, because GetBufferPointer requires
// a finished buffer.
template <typename F>
void serialise_bare(benchmark::State &r_state, F p_write) {
	flatbuffers::FlatBufferBuilder builder(1024);
	for (auto _ : r_state) {
		builder.Clear();
		p_write(builder);
		// Forms the same kind of pointer and size result that the event's serialise returns, so
		// both loops end with equal work.
		auto result = std::make_pair(builder.GetBufferPointer(), builder.GetSize());
		benchmark::DoNotOptimize(result);
		benchmark::ClobberMemory();
	}
}

std::vector<uint8_t> bytes_of(GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [data, size] = p_event.serialise(builder);
	// Copied before the local builder, and the memory it owns, goes away.
	return std::vector<uint8_t>(data, data + size);
}

void verify_ours(benchmark::State &r_state, std::unique_ptr<GameEvent> p_event) {
	// Constructed once outside the loop, so taking in the bytes is not timed, only the repeated
	// deserialise.
	IncomingMessage message(1, 2, bytes_of(*p_event));
	for (auto _ : r_state) {
		bool ok = message.deserialise();
		benchmark::DoNotOptimize(ok);
		if (!ok) {
			r_state.SkipWithError("verification failed");
			break;
		}
	}
}

[[gnu::noinline]] bool bare_verify(const uint8_t *p_data, size_t p_size) {
	// A new verifier for each call, since it keeps running counts of depth and tables that it
	// checks against limits.
	flatbuffers::Verifier verifier(p_data, p_size);
	return flatice::VerifyGameMessageBuffer(verifier);
}

void verify_bare(benchmark::State &r_state, std::unique_ptr<GameEvent> p_event) {
	// In a buffer from the same allocator, as IncomingMessage keeps it.
	const std::vector<uint8_t> bytes = bytes_of(*p_event);
	auto *data = static_cast<uint8_t *>(scalable_malloc(bytes.size()));
	std::memcpy(data, bytes.data(), bytes.size());
	for (auto _ : r_state) {
		bool ok = bare_verify(data, bytes.size());
		benchmark::DoNotOptimize(ok);
		if (!ok) {
			r_state.SkipWithError("verification failed");
			// Leaves only the loop, so the buffer is still released below. Memory from
			// scalable_malloc must go back through scalable_free.
			break;
		}
	}
	scalable_free(data);
}

void BM_Messages_Serialise_PlayerActioned(benchmark::State &r_state) {
	serialise_ours(r_state, player_actioned_event());
}
void BM_Messages_Serialise_PlayerActioned_Bare(benchmark::State &r_state) {
	PlayerState state{ godot::Vector3(1.5f, 0.0f, -3.25f), godot::Vector3(5.0f, 0.0f, 0.0f), 0.75f, true, false };
	// Makes the compiler assume that the values may have changed, so it cannot carry the constants
	// into the writer.
	benchmark::DoNotOptimize(state);
	serialise_bare(r_state, [&](flatbuffers::FlatBufferBuilder &r_builder) { bare_player_actioned(r_builder, state); });
}
void BM_Messages_Serialise_EnemyLocations30(benchmark::State &r_state) {
	serialise_ours(r_state, enemy_locations_event());
}
void BM_Messages_Serialise_EnemyLocations30_Bare(benchmark::State &r_state) {
	const std::vector<EnemyRecord> records = enemy_records();
	serialise_bare(r_state, [&](flatbuffers::FlatBufferBuilder &r_builder) { bare_enemy_locations(r_builder, records); });
}
void BM_Messages_Serialise_VoiceMessage(benchmark::State &r_state) {
	serialise_ours(r_state, voice_event());
}
void BM_Messages_Serialise_VoiceMessage_Bare(benchmark::State &r_state) {
	// Count first, then value: 100 bytes of 0x3C. With braces this would be a list of two
	// elements.
	std::vector<uint8_t> packet(VOICE_PACKET_SIZE, 0x3C);
	serialise_bare(r_state, [&](flatbuffers::FlatBufferBuilder &r_builder) { bare_voice(r_builder, packet); });
}

void BM_Messages_Verify_PlayerActioned(benchmark::State &r_state) {
	verify_ours(r_state, player_actioned_event());
}
void BM_Messages_Verify_PlayerActioned_Bare(benchmark::State &r_state) {
	verify_bare(r_state, player_actioned_event());
}
void BM_Messages_Verify_EnemyLocations30(benchmark::State &r_state) {
	verify_ours(r_state, enemy_locations_event());
}
void BM_Messages_Verify_EnemyLocations30_Bare(benchmark::State &r_state) {
	verify_bare(r_state, enemy_locations_event());
}
void BM_Messages_Verify_VoiceMessage(benchmark::State &r_state) {
	verify_ours(r_state, voice_event());
}
void BM_Messages_Verify_VoiceMessage_Bare(benchmark::State &r_state) {
	verify_bare(r_state, voice_event());
}

} // namespace

// Registered in pairs, the game's route directly before the bare one, so the two results stand
// next to each other in the table.
BENCHMARK(BM_Messages_Serialise_PlayerActioned);
BENCHMARK(BM_Messages_Serialise_PlayerActioned_Bare);
BENCHMARK(BM_Messages_Serialise_EnemyLocations30);
BENCHMARK(BM_Messages_Serialise_EnemyLocations30_Bare);
BENCHMARK(BM_Messages_Serialise_VoiceMessage);
BENCHMARK(BM_Messages_Serialise_VoiceMessage_Bare);
BENCHMARK(BM_Messages_Verify_PlayerActioned);
BENCHMARK(BM_Messages_Verify_PlayerActioned_Bare);
BENCHMARK(BM_Messages_Verify_EnemyLocations30);
BENCHMARK(BM_Messages_Verify_EnemyLocations30_Bare);
BENCHMARK(BM_Messages_Verify_VoiceMessage);
BENCHMARK(BM_Messages_Verify_VoiceMessage_Bare);

// Supplies main, which parses the flags and runs everything registered above.
BENCHMARK_MAIN();
