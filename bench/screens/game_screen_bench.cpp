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

#include "game_peer.hpp"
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

using namespace qv_bench;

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
	qv_bench::register_classes();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
