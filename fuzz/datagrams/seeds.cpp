// Writes one datagram of every message type, made by the game's own events,
// into the directory given: the fuzzer's seed corpus.

#include "multiplayer/game_events.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace game_events;

// Returns 2 for wrong usage, 1 at the first file that cannot be written, and 0 once all are done.
// Files written before a failure stay.
int main(int p_argc, char **p_argv) {
	if (p_argc != 2) {
		std::fprintf(stderr, "usage: %s <directory>\n", p_argv[0]);
		return 2;
	}
	const std::filesystem::path directory(p_argv[1]);
	std::filesystem::create_directories(directory);

	// Each name becomes a file name, so it must be unique: a repeated one would overwrite the
	// earlier seed. The ids agree across events, such as enemy 3, which is listed, dies and is a
	// spear's target.
	std::vector<std::pair<std::string, std::unique_ptr<GameEvent>>> events;
	events.emplace_back("heartbeat", std::make_unique<HeartbeatEvent>(12, 1700000000000));
	OpusData packet;
	for (int32_t i = 0; i < 60; ++i) {
		// The cast keeps the low byte: i = 36 gives 252, and i = 37 gives 259, stored as 3.
		packet.get_data()[i] = static_cast<uint8_t>(i * 7);
	}
	packet.set_size(60);
	events.emplace_back("voice_message", std::make_unique<VoiceMessageEvent>(std::move(packet)));
	auto actioned = std::make_unique<PlayerActionedEvent>();
	actioned->set_position(godot::Vector3(1, 2, 3));
	actioned->set_velocity(godot::Vector3(0, 0, -5));
	actioned->set_y_rotation(1.5f);
	actioned->set_is_using_primary_skill(true);
	events.emplace_back("player_actioned", std::move(actioned));
	std::vector<EnemyLocation> enemies;
	for (int64_t id = 1; id <= 3; ++id) {
		EnemyLocation enemy(id);
		// Ids 1, 2 and 3 get types 1, 2 and 0.
		enemy.set_type(static_cast<uint32_t>(id % 3));
		enemy.set_is_alive(true);
		enemy.set_target_player_id(12);
		enemy.set_position(godot::Vector3(static_cast<float>(id), 0, 4));
		enemies.push_back(enemy);
	}
	events.emplace_back("enemy_locations", std::make_unique<EnemyLocationsEvent>(std::move(enemies)));
	// A list without entries is a seed of its own, so the fuzzer starts with that case as well.
	events.emplace_back("enemy_locations_empty", std::make_unique<EnemyLocationsEvent>(std::vector<EnemyLocation>()));
	events.emplace_back("enemy_died", std::make_unique<EnemyDied>(3));
	events.emplace_back("falling_spear_spawned", std::make_unique<FallingSpearSpawned>(1, 12, 3));
	events.emplace_back("gold_spawned", std::make_unique<GoldSpawned>(9, godot::Vector3(4, 0, -2)));
	events.emplace_back("gold_collected", std::make_unique<GoldCollected>(9));
	events.emplace_back("game_score_updated", std::make_unique<GameScoreUpdated>(250));
	events.emplace_back("heartbeat_player_disconnected", std::make_unique<HeartbeatPlayerDisconnected>(12));

	flatbuffers::FlatBufferBuilder builder(1024);
	for (auto &[name, event] : events) {
		// Clear drops the previous message but keeps the memory for reuse. Bytes in the builder
		// last only until then, so each event is written out within its own pass.
		builder.Clear();
		const auto [data, size] = event->serialise(builder);
		std::ofstream file(directory / (name + ".bin"), std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
		// Catches a failed open as well, since writing to a stream that did not open leaves it in
		// a failed state.
		if (!file) {
			std::fprintf(stderr, "cannot write %s\n", (directory / name).c_str());
			return 1;
		}
	}
	return 0;
}
