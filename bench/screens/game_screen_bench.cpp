// A whole frame of the online game screen, "res://screens/GameScreen.tscn"
// with the project's autoloads, 2 players and 100 enemies, on the lobby
// owner's peer and on the other peer, one side per benchmark.
//
// The transport is the only part that is not the game's own: it counts the
// bytes the coordinator's outgoing thread hands it, by message type, and the
// other player is played by the benchmark: every sync tick (0.05 s of engine
// time) it sends what that player's peer sends on a tick (its soldier's
// state, and on the owner's side the list of every enemy), it sends a
// heartbeat on every tick of the heartbeat timer and echoes ours at once.
// Those datagrams take the coordinator's own path: the incoming thread, the
// observers' queues, the managers in their frames.
//
// Counters: frame_us (a whole frame: the stand-in's frame with the library's
// callbacks in it), and the bytes per second of engine time this peer sends,
// per message type (frames are stepped at the physics rate, 60 a second).
// No capture device is started, so no voice goes out. The library's share of
// a frame is measured apart, from perf samples of this binary:
// library_share.py beside this file.
// Run: game_screen_bench (release preset).

#include "fake_audio_backend.hpp"
#include "game_screen_classes.hpp"
#include "project_autoloads.hpp"
#include "project.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/combat/orbiter.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "autoload/game_life_cycle_manager.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "control/damage_indicator.hpp"
#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/juice/ice_manager.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screens/game_screen.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "util/logger.hpp"
#include "voice_chat/voice_chat.hpp"

#include <flatice_generated.h>

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/engine_host.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <flatbuffers/flatbuffers.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace godot;

namespace {

constexpr int64_t LOCAL_ID = 1;
constexpr int64_t REMOTE_ID = 2;
constexpr int64_t REMOTE_STREAM = 7;
constexpr int ENEMIES = 100;
constexpr double FRAMES_PER_SECOND = 60.0;
// Frames between two sync ticks (0.05 s) and two heartbeats (0.5 s).
constexpr int SYNC_FRAMES = 3;
constexpr int HEARTBEAT_FRAMES = 30;
constexpr size_t TYPES = flatice::GAME_MESSAGE_TYPE_MAX + 1;

std::vector<uint8_t> bytes_of(game_events::GameEvent &&p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [data, size] = p_event.serialise(builder);
	return std::vector<uint8_t>(data, data + size);
}

// The transport: counts what it is handed by message type, and echoes the
// local player's heartbeats back from the remote player, as its peer would.
// broadcast runs on the coordinator's outgoing thread; the counts are read on
// the benchmark's thread.
class CountingICEManager : public ICEManager {
	mutable std::mutex mutex_;
	bool connected_ = false;

public:
	std::array<std::atomic<uint64_t>, TYPES> bytes{};
	std::array<std::atomic<uint64_t>, TYPES> messages{};

	using ICEManager::ICEManager;

	bool static_init() override { return true; }
	bool create_stream(const ICEOptions &) override { return true; }
	void stop() override {}
	void static_close() override {}
	std::optional<std::string> get_ice_sdp_string(int64_t) const override { return std::nullopt; }
	std::optional<int64_t> get_stream_id(int64_t p_player_id) const override {
		std::lock_guard<std::mutex> lock(mutex_);
		if (connected_ && p_player_id == REMOTE_ID) {
			return REMOTE_STREAM;
		}
		return std::nullopt;
	}
	bool connect_ice_player(int64_t, const char *) override { return true; }
	bool disconnect_player(int64_t) override { return true; }
	bool disconnect_stream(int64_t, int64_t) override { return true; }

	void connect_remote() {
		std::lock_guard<std::mutex> lock(mutex_);
		connected_ = true;
	}

	bool broadcast(const uint8_t *p_bytes, uint32_t p_size) override {
		flatbuffers::Verifier verifier(p_bytes, p_size);
		if (!flatice::VerifyGameMessageBuffer(verifier)) {
			return false;
		}
		const flatice::GameMessage *message = flatice::GetGameMessage(p_bytes);
		const size_t type = static_cast<size_t>(message->message_type());
		if (type < TYPES) {
			bytes[type].fetch_add(p_size);
			messages[type].fetch_add(1);
		}
		const flatice::Heartbeat *heartbeat = message->message_as_HEARTBEAT();
		if (heartbeat != nullptr && heartbeat->player_id() == LOCAL_ID) {
			deliver(std::span<const uint8_t>(p_bytes, p_size));
		}
		return true;
	}

	void deliver(std::span<const uint8_t> p_datagram) const { on_message(REMOTE_ID, REMOTE_STREAM, p_datagram); }

	void reset_counts() {
		for (size_t i = 0; i < TYPES; ++i) {
			bytes[i] = 0;
			messages[i] = 0;
		}
	}
};

void register_classes() {
	init_logger();
	spdlog::set_level(spdlog::level::err);
	qv_test::register_game_screen_classes();
}

// One peer's game: the project's autoloads (the traversal manager on the
// counting transport), both players in the session and the game screen as
// the loading screen puts it in place.
class Peer {
	std::unique_ptr<qv_test::FakeAudioBackend> audio_;
	std::unique_ptr<standin::EngineHost> host_;
	CountingICEManager *ice_ = nullptr;
	GameScreen *screen_ = nullptr;
	EnemyManager *enemy_manager_ = nullptr;
	bool owner_;
	uint64_t frame_ = 0;
	std::vector<uint8_t> remote_list_;

	std::vector<uint8_t> remote_soldier_state() const {
		// The remote soldier walks a circle around its spawn point.
		const float angle = 0.02f * static_cast<float>(frame_);
		game_events::PlayerActionedEvent event;
		event.set_position(Vector3(4.0f + 2.0f * std::cos(angle), 0, 2.0f * std::sin(angle)));
		event.set_velocity(Vector3(-std::sin(angle), 0, std::cos(angle)));
		event.set_y_rotation(angle);
		return bytes_of(std::move(event));
	}

public:
	explicit Peer(bool p_owner) : owner_(p_owner) {
		static const std::string user_dir = [] {
			const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv-game-screen-bench";
			std::filesystem::create_directories(dir);
			return dir.string();
		}();
		standin::set_user_data_dir(user_dir);
		standin::set_resource_dir(QV_PROJECT_DIR);
		standin::ProjectConfig config;
		if (!standin::read_project(QV_PROJECT_DIR, config)) {
			std::fprintf(stderr, "cannot read the project\n");
			std::abort();
		}
		qv_test::FakeAudioBackend::Options sound_card;
		sound_card.capture = { { "Mic", true } };
		sound_card.playback = { { "Speaker", true } };
		audio_ = std::make_unique<qv_test::FakeAudioBackend>(std::move(sound_card));
		audio_->install();
		host_ = std::make_unique<standin::EngineHost>();
		standin::clear_input_actions();
		for (const standin::InputActionEntry &action : config.input_actions) {
			standin::add_input_action(action.name, action.value, nullptr);
		}
		SceneTree *tree = host_->tree();
		// The autoloads in the project's order, the traversal manager's
		// transport our own.
		qv_test::add_project_autoloads(tree, config.autoloads,
				[this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
						const ICEMessageCallback &p_message) {
					auto manager = std::make_unique<CountingICEManager>(p_gathering, p_state, p_message);
					ice_ = manager.get();
					return manager;
				});
		if (ice_ == nullptr) {
			std::fprintf(stderr, "the traversal manager made no transport\n");
			std::abort();
		}

		GameSessionData *session = tree->get_root()->get_node<GameSessionData>("GameSessionData");
		GamePlayer local(LOCAL_ID, "local", 1, p_owner, 0, 0);
		GamePlayer remote(REMOTE_ID, "remote", 1, !p_owner, 0, 1);
		session->add_player(local);
		session->add_player(remote);
		session->set_local_player_id(LOCAL_ID);
		session->set_is_lobby_owner(p_owner);
		ice_->connect_remote();

		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load("res://screens/GameScreen.tscn");
		screen_ = Object::cast_to<GameScreen>(scene->instantiate());
		tree->get_root()->add_child(screen_);
		tree->set_current_scene(screen_);
		// The game runs as long as the benchmark does, with its 100 enemies.
		screen_->get_node<Timer>("GameOverTimer")->stop();
		enemy_manager_ = screen_->get_node<EnemyManager>("EnemyManager");
		enemy_manager_->get_node<Timer>("EnemySpawnTimer")->stop();
		if (!p_owner) {
			std::vector<game_events::EnemyLocation> locations;
			for (int i = 0; i < ENEMIES; ++i) {
				game_events::EnemyLocation &location = locations.emplace_back(1000 + i);
				location.set_type(static_cast<uint32_t>(i % 3));
				location.set_is_alive(true);
				location.set_target_player_id(LOCAL_ID + i % 2);
				location.set_position(Vector3(20.0f * std::cos(0.1f * i), 0, 20.0f * std::sin(0.1f * i)));
			}
			remote_list_ = bytes_of(game_events::EnemyLocationsEvent(std::move(locations)));
		}
		// The first frames bring the game to its steady state.
		for (int i = 0; i < 60; ++i) {
			frame();
		}
		ice_->reset_counts();
	}

	~Peer() {
		host_.reset();
		audio_.reset();
	}

	// One frame, after what the other peer sent since the last one.
	void frame() {
		if (frame_ % SYNC_FRAMES == 0) {
			ice_->deliver(remote_soldier_state());
			if (!owner_) {
				ice_->deliver(remote_list_);
			}
		}
		if (frame_ % HEARTBEAT_FRAMES == 0) {
			const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
					std::chrono::system_clock::now().time_since_epoch());
			ice_->deliver(bytes_of(game_events::HeartbeatEvent(REMOTE_ID, now.count())));
		}
		host_->run_frames(1);
		++frame_;
		// The spawn timer is stopped: the owner makes a new enemy for each
		// one that died, as its timer would over a longer game.
		if (owner_) {
			for (int64_t alive = enemies(); alive < ENEMIES; ++alive) {
				enemy_manager_->on_enemy_spawn_timer_tick();
			}
		}
	}

	const CountingICEManager &ice() const { return *ice_; }
	int64_t enemies() const { return screen_->get_node<Node>("EnemyManager/EnemyContainer")->get_child_count(); }
	bool in_game() const { return host_->tree()->get_current_scene() == screen_; }
};

void BM_GameScreenFrame(benchmark::State &p_state) {
	const bool owner = p_state.range(0) != 0;
	Peer peer(owner);
	uint64_t frames = 0;
	const auto start = std::chrono::steady_clock::now();
	for (auto _ : p_state) {
		peer.frame();
		++frames;
	}
	const double elapsed_us =
			std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
	// What the outgoing thread still holds goes out before the counts are read.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	if (!peer.in_game()) {
		p_state.SkipWithError("the game ended");
		return;
	}
	const double seconds = static_cast<double>(frames) / FRAMES_PER_SECOND;
	p_state.counters["frame_us"] = elapsed_us / static_cast<double>(frames);
	p_state.counters["enemies"] = static_cast<double>(peer.enemies());
	double total = 0;
	for (size_t type = 1; type < TYPES; ++type) {
		const double sent = static_cast<double>(peer.ice().bytes[type].load());
		if (sent > 0) {
			const std::string name = flatice::EnumNameGAME_MESSAGE_TYPE(static_cast<flatice::GAME_MESSAGE_TYPE>(type));
			p_state.counters["Bps_" + name] = sent / seconds;
			p_state.counters["msgps_" + name] = static_cast<double>(peer.ice().messages[type].load()) / seconds;
		}
		total += sent;
	}
	p_state.counters["Bps_total"] = total / seconds;
}
BENCHMARK(BM_GameScreenFrame)->ArgName("owner")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
	register_classes();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
