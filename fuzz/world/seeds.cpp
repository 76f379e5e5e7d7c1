// Writes the seed corpus into the directory given: runs of datagrams from the
// remote player, made by the game's own events, with one run for every
// message type the game world observes and hostile runs beside them (places
// that are not finite or far away, extreme and repeated ids, the local
// player's id where the remote one belongs, broken datagrams).

#include "world_datagrams.hpp"
#include "world_players.hpp"

#include "multiplayer/game_events.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace game_events;
using godot::Vector3;

namespace {

constexpr int64_t LOCAL = FUZZ_LOCAL_PLAYER_ID;
constexpr int64_t REMOTE = FUZZ_REMOTE_PLAYER_ID;
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();
// Finite as a float, so it passes a finiteness check, yet its square overflows to infinity.
constexpr float FAR = 1e30f;
constexpr int64_t MOST = std::numeric_limits<int64_t>::max();
// Negating this value overflows, as int64_t has no positive counterpart for it.
constexpr int64_t LEAST = std::numeric_limits<int64_t>::min();

// One input: a run of datagrams.
class Run {
	flatbuffers::FlatBufferBuilder builder_{ 1024 };
	std::vector<uint8_t> input_;

public:
	Run &add(GameEvent &&p_event) {
		// The builder is shared by all events of the run and must be emptied before each one; the
		// bytes are copied into the input before the next event reuses it.
		builder_.Clear();
		const auto [bytes, size] = p_event.serialise(builder_);
		append_world_datagram(input_, { bytes, size });
		return *this;
	}
	Run &add_bytes(const std::vector<uint8_t> &p_bytes) {
		// Takes the bytes as they are, without the builder; an empty list still adds a datagram,
		// of length 0.
		append_world_datagram(input_, p_bytes);
		return *this;
	}
	// The last datagram cut to its first p_keep bytes.
	Run &truncated(GameEvent &&p_event, size_t p_keep) {
		builder_.Clear();
		const auto [bytes, size] = p_event.serialise(builder_);
		// The length written is that of the cut datagram, so splitting gives a short datagram and
		// the ones after it stay aligned. A p_keep beyond the size keeps it whole.
		append_world_datagram(input_, { bytes, std::min<size_t>(size, p_keep) });
		return *this;
	}
	const std::vector<uint8_t> &input() const { return input_; }
};

PlayerActionedEvent actioned(Vector3 p_position, Vector3 p_velocity, float p_yaw, bool p_primary, bool p_secondary) {
	PlayerActionedEvent event;
	event.set_position(p_position);
	event.set_velocity(p_velocity);
	event.set_y_rotation(p_yaw);
	event.set_is_using_primary_skill(p_primary);
	event.set_is_using_secondary_skill(p_secondary);
	return event;
}

EnemyLocation enemy(int64_t p_id, uint32_t p_type, bool p_alive, int64_t p_target, Vector3 p_position) {
	EnemyLocation location(p_id);
	location.set_type(p_type);
	location.set_is_alive(p_alive);
	location.set_target_player_id(p_target);
	location.set_position(p_position);
	return location;
}

EnemyLocationsEvent enemies(std::vector<EnemyLocation> p_locations) {
	return EnemyLocationsEvent(std::move(p_locations));
}

// Three living enemies near the soldiers, one of each type.
EnemyLocationsEvent three_enemies() {
	// The ids 1 to 3 are named again by later events in several runs, so they must change
	// together.
	return enemies({ enemy(1, 0, true, LOCAL, Vector3(2, 0, 4)), enemy(2, 1, true, REMOTE, Vector3(-2, 0, 4)),
		enemy(3, 2, true, LOCAL, Vector3(0, 0, 6)) });
}

} // namespace

int main(int p_argc, char **p_argv) {
	if (p_argc != 2) {
		std::fprintf(stderr, "usage: %s <directory>\n", p_argv[0]);
		return 2;
	}
	const std::filesystem::path directory(p_argv[1]);
	std::filesystem::create_directories(directory);

	// A deque: each run is filled through a reference to it.
	std::deque<std::pair<std::string, Run>> runs;
	// The name becomes the file name, so it has to be unique: a second run of the same name would
	// overwrite the first. Growing a deque at its end leaves references to earlier runs valid.
	auto run = [&](const char *p_name) -> Run & { return runs.emplace_back(p_name, Run()).second; };

	// Every observed type, as a peer sends it.
	run("player_actioned")
			.add(actioned(Vector3(-3, 0, 0), Vector3(0, 0, 5), 0, false, false))
			.add(actioned(Vector3(-3, 0, 0.5f), Vector3(0, 0, 5), 0.3f, true, false))
			.add(actioned(Vector3(-3, 0, 1), Vector3(), 0.6f, false, true));
	// In the second list enemies 1 and 3 have each moved one unit along z, from 4 to 3 and from 6
	// to 5, while enemy 2 stays in place and is no longer alive.
	run("enemy_locations").add(three_enemies()).add(enemies({ enemy(1, 0, true, LOCAL, Vector3(2, 0, 3)),
																enemy(2, 1, false, REMOTE, Vector3(-2, 0, 4)),
																enemy(3, 2, true, LOCAL, Vector3(0, 0, 5)) }));
	// The last list still calls enemy 2 alive after its death, like a list that arrives late.
	run("enemy_died").add(three_enemies()).add(EnemyDied(2)).add(three_enemies());
	run("gold_spawned").add(GoldSpawned(9, Vector3(4, 20, -2))).add(GoldSpawned(10, Vector3(3, 20, 0)));
	// The gold has to be spawned first, so that the collected id names something.
	run("gold_collected").add(GoldSpawned(9, Vector3(4, 20, -2))).add(GoldCollected(9));
	run("game_score_updated").add(GameScoreUpdated(250));
	run("falling_spear_spawned").add(three_enemies()).add(FallingSpearSpawned(1, REMOTE, 3));
	run("heartbeat").add(HeartbeatEvent(REMOTE, 1700000000000)).add(HeartbeatEvent(LOCAL, 1700000000000));
	run("heartbeat_player_disconnected").add(HeartbeatPlayerDisconnected(12345));

	// Hostile runs.
	run("player_actioned_not_finite")
			.add(actioned(Vector3(NOT_A_NUMBER, 0, 0), Vector3(0, 0, 5), 0, false, false))
			.add(actioned(Vector3(0, 0, 0), Vector3(INFINITE, 0, -INFINITE), NOT_A_NUMBER, true, true))
			.add(actioned(Vector3(FAR, -FAR, FAR), Vector3(FAR, 0, FAR), FAR, true, false));
	// Ids from both ends of the range, an out-of-range type, and id 5 twice in one list with
	// different types, targets and places. The next list puts id 5 at infinity and leaves out the
	// others from the first, and the last list is empty.
	run("enemy_locations_hostile")
			.add(enemies({ enemy(MOST, 0, true, LOCAL, Vector3(1, 0, 1)), enemy(LEAST, 1, true, MOST, Vector3(2, 0, 2)),
					enemy(-1, 0xFFFFFFFFu, true, 0, Vector3(3, 0, 3)), enemy(4, 2, true, LOCAL, Vector3(NOT_A_NUMBER, 0, 0)),
					enemy(5, 0, true, REMOTE, Vector3(FAR, FAR, -FAR)), enemy(5, 1, true, LOCAL, Vector3(0, 0, 0)),
					enemy(6, 1, false, LOCAL, Vector3(1, 0, 1)) }))
			.add(enemies({ enemy(5, 0, true, REMOTE, Vector3(INFINITE, 0, 0)), enemy(LOCAL, 2, true, LOCAL, Vector3()) }))
			.add(enemies({}));
	// Enemy 1 dies twice and is then listed as alive again.
	run("enemy_died_hostile")
			.add(three_enemies())
			.add(EnemyDied(1))
			.add(EnemyDied(1))
			.add(EnemyDied(LEAST))
			.add(EnemyDied(LOCAL))
			.add(enemies({ enemy(1, 0, true, LOCAL, Vector3(2, 0, 4)) }));
	// Id 9 is spawned three times in a row, first at a place that is not a number, then collected
	// twice and spawned once more. The last event collects an id that was never spawned.
	run("gold_hostile")
			.add(GoldSpawned(9, Vector3(NOT_A_NUMBER, 20, 0)))
			.add(GoldSpawned(9, Vector3(4, 20, -2)))
			.add(GoldSpawned(9, Vector3(5, 20, -2)))
			.add(GoldSpawned(MOST, Vector3(FAR, FAR, FAR)))
			.add(GoldSpawned(LOCAL, Vector3(3, 0, 0)))
			.add(GoldCollected(9))
			.add(GoldCollected(9))
			.add(GoldSpawned(9, Vector3(4, 20, -2)))
			.add(GoldCollected(LEAST));
	// The score falls from 250 to 100, then jumps between the ends of int32_t; that last step is
	// -4294967295, which 32 bits cannot hold.
	run("game_score_hostile")
			.add(GameScoreUpdated(250))
			.add(GameScoreUpdated(100))
			.add(GameScoreUpdated(std::numeric_limits<int32_t>::max()))
			.add(GameScoreUpdated(std::numeric_limits<int32_t>::min()));
	// The same event comes twice, then ids at both ends of the range; after that enemy 1 dies and
	// the list empties.
	run("falling_spear_hostile")
			.add(three_enemies())
			.add(FallingSpearSpawned(1, REMOTE, 3))
			.add(FallingSpearSpawned(1, REMOTE, 3))
			.add(FallingSpearSpawned(2, LOCAL, 1))
			.add(FallingSpearSpawned(LEAST, REMOTE, MOST))
			.add(FallingSpearSpawned(MOST, REMOTE, 1))
			.add(EnemyDied(1))
			.add(enemies({}));
	// The first two values for one player lie further apart than int64_t can express.
	run("heartbeat_hostile")
			.add(HeartbeatEvent(LOCAL, MOST))
			.add(HeartbeatEvent(LOCAL, LEAST))
			.add(HeartbeatEvent(REMOTE, LEAST))
			.add(HeartbeatEvent(12345, 0))
			.add(HeartbeatPlayerDisconnected(LOCAL))
			.add(HeartbeatPlayerDisconnected(REMOTE))
			.add(HeartbeatPlayerDisconnected(LEAST));
	// Ends with a whole event, so the run also covers a good datagram arriving after broken ones.
	run("broken_datagrams")
			.truncated(three_enemies(), 20)
			.add_bytes({})
			.add_bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0 })
			.truncated(GoldSpawned(9, Vector3(4, 20, -2)), 12)
			.add(GoldSpawned(9, Vector3(4, 20, -2)));
	// Gold 3 appears at x 0 and z 6, straight above where enemy 3 was listed before it died, and
	// the two share an id across kinds.
	run("everything")
			.add(HeartbeatEvent(REMOTE, 1700000000000))
			.add(actioned(Vector3(-3, 0, 0), Vector3(0, 0, 5), 0, true, false))
			.add(three_enemies())
			.add(FallingSpearSpawned(1, REMOTE, 1))
			.add(EnemyDied(3))
			.add(GoldSpawned(3, Vector3(0, 20, 6)))
			.add(GoldCollected(3))
			.add(GameScoreUpdated(5))
			.add(HeartbeatPlayerDisconnected(12345))
			.add(enemies({}));

	for (const auto &[name, inputs] : runs) {
		std::ofstream file(directory / (name + ".bin"), std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char *>(inputs.input().data()),
				static_cast<std::streamsize>(inputs.input().size()));
		// Catches a failed open as well, since writing to a stream that did not open leaves it
		// failed. Files written before this one stay.
		if (!file) {
			std::fprintf(stderr, "cannot write %s\n", (directory / name).c_str());
			return 1;
		}
	}
	return 0;
}
