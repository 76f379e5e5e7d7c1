// The enemy manager's own cost per frame in a game world of 2 soldiers and
// 30, 100 or 300 enemies from the project's enemy scenes:
// - owner: one spawn, and one stream (serialise_state and the message built
//   from it, as the coordinator's outgoing thread builds it);
// - mirror: one owner list of every enemy, from the queue through the
//   reconciliation;
// - a whole frame of the world (the enemies' own callbacks and the stand-in's
//   physics step) on either side;
// - find_enemy, the lookup by node name that reconciliation makes once per
//   element.
// Run: enemy_manager_bench (release preset).

#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "network_event_monitors/game_message_bus.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"
#include "util/logger.hpp"

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/engine_host.hpp>
#include <standin/resource_dir.hpp>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <flatbuffers/flatbuffers.h>

#include <cmath>
#include <memory>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

using namespace godot;

namespace {

constexpr int64_t OWNER_ID = 1;
constexpr int64_t GUEST_ID = 2;

// The two soldiers, answered as the soldier manager would.
class WorldBus : public GameMessageBus {
public:
	bool owner = true;
	Node3D *soldiers[2] = { nullptr, nullptr };

	int64_t get_lobby_owner_id() const override { return OWNER_ID; }
	bool is_lobby_owner() const override { return owner; }
	bool is_playing_online() const override { return true; }
	std::optional<Node3D *> get_player_with_id(int64_t p_player_id) const override {
		if (p_player_id == OWNER_ID || p_player_id == GUEST_ID) {
			return soldiers[p_player_id - OWNER_ID];
		}
		return std::nullopt;
	}
	Node3D *get_local_player() const override { return soldiers[0]; }
	Node3D *get_random_player() const override { return soldiers[rand() % 2]; }
	std::optional<Node3D *> get_player_closest_to_point(const Vector3 &p_point) const override {
		return p_point.distance_to(soldiers[0]->get_global_position()) <=
						p_point.distance_to(soldiers[1]->get_global_position())
				? soldiers[0]
				: soldiers[1];
	}
	std::optional<Node3D *> get_enemy_with_id(int64_t) const override { return std::nullopt; }
	std::optional<Node3D *> get_enemy_closest_to_point(const Vector3 &) const override { return std::nullopt; }
};

// One peer's game: the singletons the enemies find, two soldiers 20 units
// apart and the manager with its enemies.
class World {
	standin::EngineHost host_;
	WorldBus bus_;

public:
	EnemyManager *manager = nullptr;
	Node *container = nullptr;

	World(bool p_owner, int p_enemies) {
		bus_.owner = p_owner;
		Window *root = host_.tree()->get_root();
		GlobalSignalCarrier *carrier = memnew(GlobalSignalCarrier);
		carrier->set_name("SignalCarrier");
		root->add_child(carrier);
		GameSessionData *session = memnew(GameSessionData);
		session->set_name("GameSessionData");
		session->set_is_lobby_owner(p_owner);
		root->add_child(session);
		for (int i = 0; i < 2; ++i) {
			Node3D *soldier = memnew(Node3D);
			soldier->set_meta("player_id", OWNER_ID + i);
			root->add_child(soldier);
			soldier->set_global_position(Vector3(i == 0 ? -10.0f : 10.0f, 0, 0));
			bus_.soldiers[i] = soldier;
		}
		manager = memnew(EnemyManager);
		Timer *timer = memnew(Timer);
		timer->set_name("EnemySpawnTimer");
		timer->set_wait_time(1000); // spawns are made by the benchmark
		manager->add_child(timer);
		container = memnew(Node3D);
		container->set_name("EnemyContainer");
		manager->add_child(container);
		manager->set_game_message_bus(&bus_);
		root->add_child(manager);
		if (p_owner) {
			for (int i = 0; i < p_enemies; ++i) {
				manager->on_enemy_spawn_timer_tick();
			}
		}
	}

	void frame() { host_.run_frames(1); }
};

// The owner's list of n enemies, as a mirror receives it, verified.
IncomingMessage owner_list(int p_enemies, float p_shift) {
	std::vector<game_events::EnemyLocation> locations;
	locations.reserve(p_enemies);
	for (int i = 0; i < p_enemies; ++i) {
		game_events::EnemyLocation &location = locations.emplace_back(1000 + i);
		location.set_type(static_cast<uint32_t>(i % 3));
		location.set_is_alive(true);
		location.set_target_player_id(OWNER_ID + i % 2);
		location.set_position(Vector3(12.0f * std::cos(0.1f * i) + p_shift, 0, 12.0f * std::sin(0.1f * i)));
	}
	game_events::EnemyLocationsEvent event(std::move(locations));
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [data, size] = event.serialise(builder);
	IncomingMessage message(OWNER_ID, 1, std::span<const uint8_t>(data, size));
	message.deserialise();
	return message;
}

void BM_OwnerSpawn(benchmark::State &p_state) {
	World world(true, static_cast<int>(p_state.range(0)));
	for (auto _ : p_state) {
		world.manager->on_enemy_spawn_timer_tick();
		p_state.PauseTiming();
		Node *newest = world.container->get_child(world.container->get_child_count() - 1);
		world.container->remove_child(newest);
		memdelete(newest);
		p_state.ResumeTiming();
	}
}
BENCHMARK(BM_OwnerSpawn)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_OwnerStream(benchmark::State &p_state) {
	World world(true, static_cast<int>(p_state.range(0)));
	flatbuffers::FlatBufferBuilder builder(1024);
	for (auto _ : p_state) {
		builder.Clear();
		const std::unique_ptr<game_events::GameEvent> event = world.manager->serialise_state();
		const auto [data, size] = event->serialise(builder);
		benchmark::DoNotOptimize(data);
		benchmark::DoNotOptimize(size);
	}
}
BENCHMARK(BM_OwnerStream)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// Every element names an enemy the mirror has, at a new position: the steady
// state of a game.
void BM_MirrorApplyList(benchmark::State &p_state) {
	const int enemies = static_cast<int>(p_state.range(0));
	World world(false, 0);
	IncomingMessage lists[2] = { owner_list(enemies, 0.0f), owner_list(enemies, 0.5f) };
	world.manager->unsafe_process_network_event(IncomingMessage(lists[0]));
	world.manager->process_network_events(0);
	size_t next = 1;
	for (auto _ : p_state) {
		// The copy stands for the coordinator's hand-over into the queue.
		world.manager->unsafe_process_network_event(IncomingMessage(lists[next]));
		world.manager->process_network_events(0);
		next ^= 1;
	}
	if (world.container->get_child_count() != enemies) {
		p_state.SkipWithError("the mirror does not hold the listed enemies");
	}
}
BENCHMARK(BM_MirrorApplyList)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_WorldFrame(benchmark::State &p_state) {
	const bool owner = p_state.range(1) != 0;
	const int enemies = static_cast<int>(p_state.range(0));
	World world(owner, enemies);
	if (!owner) {
		world.manager->unsafe_process_network_event(owner_list(enemies, 0.0f));
		world.manager->process_network_events(0);
	}
	for (auto _ : p_state) {
		world.frame();
	}
}
BENCHMARK(BM_WorldFrame)
		->ArgNames({ "enemies", "owner" })
		->ArgsProduct({ { 30, 100, 300 }, { 1, 0 } })
		->Unit(benchmark::kMicrosecond);

// The id of the last child: the lookup walks past every other one.
void BM_FindEnemy(benchmark::State &p_state) {
	const int enemies = static_cast<int>(p_state.range(0));
	World world(false, 0);
	world.manager->unsafe_process_network_event(owner_list(enemies, 0.0f));
	world.manager->process_network_events(0);
	const int64_t last = 1000 + enemies - 1;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(world.manager->find_enemy(last));
	}
}
BENCHMARK(BM_FindEnemy)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv) {
	init_logger();
	spdlog::set_level(spdlog::level::err);
	standin::set_resource_dir(QV_PROJECT_DIR);
	ClassDB::register_class<GlobalSignalCarrier>();
	ClassDB::register_class<GameSessionData>();
	ClassDB::register_class<Enemy>();
	ClassDB::register_class<EnemyManager>();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
