#pragma once

// One peer's online game screen for the benchmarks: the project's scenes and
// autoloads read in place, both players in the session and a transport that
// counts what it is handed. The other player is played by the benchmark:
// every sync tick (0.05 s of engine time) it sends what that player's peer
// sends on a tick (its soldier's state, and on the owner's side the list of
// every enemy), it sends a heartbeat on every tick of the heartbeat timer and
// echoes ours at once. Those datagrams take the coordinator's own path.

#include "fake_audio_backend.hpp"
#include "game_screen_classes.hpp"
#include "project_autoloads.hpp"
#include "project.hpp"

#include "assets/enemies/enemy_manager.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/juice/ice_manager.hpp"
#include "screens/game_screen.hpp"
#include "util/logger.hpp"

#include <flatice_generated.h>

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/engine_host.hpp>
#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>
#include <standin/user_data.hpp>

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
#include <vector>

namespace qv_bench {

using namespace godot;

inline constexpr int64_t LOCAL_ID = 1;
inline constexpr int64_t REMOTE_ID = 2;
inline constexpr int64_t REMOTE_STREAM = 7;
inline constexpr int ENEMIES = 100;
inline constexpr double FRAMES_PER_SECOND = 60.0;
// Frames between two sync ticks (0.05 s) and two heartbeats (0.5 s).
inline constexpr int SYNC_FRAMES = 3;
inline constexpr int HEARTBEAT_FRAMES = 30;
inline constexpr size_t TYPES = flatice::GAME_MESSAGE_TYPE_MAX + 1;

inline std::vector<uint8_t> bytes_of(game_events::GameEvent &&p_event) {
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
	// A datagram as the transport would hand over one from another sender;
	// any thread, as libnice's.
	void deliver_as(int64_t p_sender_id, std::span<const uint8_t> p_datagram) const {
		on_message(p_sender_id, p_sender_id + 1000, p_datagram);
	}

	void reset_counts() {
		for (size_t i = 0; i < TYPES; ++i) {
			bytes[i] = 0;
			messages[i] = 0;
		}
	}
};

inline void register_classes() {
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

	// One frame, after what the other peer sent since the last one; the time
	// of the engine's frame itself, in microseconds.
	double frame() {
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
		const auto start = std::chrono::steady_clock::now();
		host_->run_frames(1);
		const double frame_us =
				std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
		++frame_;
		// The spawn timer is stopped: the owner makes a new enemy for each
		// one that died, as its timer would over a longer game.
		if (owner_) {
			for (int64_t alive = enemies(); alive < ENEMIES; ++alive) {
				enemy_manager_->on_enemy_spawn_timer_tick();
			}
		}
		return frame_us;
	}

	const CountingICEManager &ice() const { return *ice_; }
	GameScreen *screen() const { return screen_; }
	int64_t enemies() const { return screen_->get_node<Node>("EnemyManager/EnemyContainer")->get_child_count(); }
	bool in_game() const { return host_->tree()->get_current_scene() == screen_; }
};

} // namespace qv_bench
