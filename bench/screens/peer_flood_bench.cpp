// One hostile peer floods a running two-player game screen: the victim is the
// player who does not own the lobby, on the project's scenes and autoloads
// (game_peer.hpp), with the owner's peer played honestly by the benchmark as
// in game_screen_bench. For 10 seconds of real time, at 60 frames a second, a
// thread of its own (standing for libnice's) hands the victim 10,000
// datagrams a second of each kind:
// - garbage: bytes that are no message at all;
// - gold drops with ids never seen before;
// - spears over the living enemies, each with a new id;
// - the sender's own heartbeats, each asking for an echo;
// - forged disconnect reports: the owner's loss, from strangers, and the
//   victim's own, from the owner's stream;
// - player states at 3.3e38 with a heading of 1e30;
// - voice packets from strangers, who have no stream.
// The same game without the flood is run in another process as the baseline.
// Each run is a process of its own, so that its peak memory is its own.
//
// Reported for both runs: peak memory (VmHWM), the p50 and p99 time of a
// frame of the engine (the stand-in's frame with the library's callbacks in
// it), the lines logged during the 10 seconds, and whether the game went on
// (still on the game screen, both soldiers in place, the owner's enemies
// mirrored). Goals: memory within +20 MB, p99 within 1.5 times, under 100
// log lines, the game goes on.
// Run: peer_flood_bench (release preset). `peer_flood_bench calm` or
// `peer_flood_bench flood` runs one side alone.

#include "game_peer.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "multiplayer/opus_data.hpp"

#include <spdlog/sinks/base_sink.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace qv_bench;

namespace {

constexpr auto RUN_TIME = std::chrono::seconds(10);
constexpr int DATAGRAMS_PER_SECOND = 10000;
// The flood is handed over in batches, one every millisecond.
constexpr auto BATCH_PERIOD = std::chrono::milliseconds(1);
constexpr int PER_BATCH = DATAGRAMS_PER_SECOND / 1000;
constexpr int64_t FIRST_STRANGER = 100;
constexpr int STRANGERS = 1;

// Counts the lines the default logger writes; keeps the first few.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
	size_t lines_ = 0;
	std::vector<std::string> first_;

public:
	// The count and the first lines, read under the sink's lock.
	size_t lines(std::vector<std::string> &r_first) {
		std::lock_guard<std::mutex> lock(mutex_);
		r_first = first_;
		return lines_;
	}

protected:
	void sink_it_(const spdlog::details::log_msg &p_message) override {
		++lines_;
		if (first_.size() < 40) {
			spdlog::memory_buf_t formatted;
			formatter_->format(p_message, formatted);
			first_.emplace_back(formatted.data(), formatted.size());
		}
	}
	void flush_() override {}
};

size_t peak_rss_kb() {
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmHWM:", 0) == 0) {
			return std::stoul(line.substr(6));
		}
	}
	return 0;
}

std::span<const uint8_t> span_of(const std::vector<uint8_t> &p_bytes) {
	return std::span<const uint8_t>(p_bytes.data(), p_bytes.size());
}

// The hostile peer: the owner's stream and strangers' ids, 10,000 datagrams
// a second of each kind, until told to stop.
class Flood {
	const CountingICEManager &ice_;
	std::atomic<bool> running_{ true };
	std::thread thread_;
	uint64_t sent_ = 0;

	void run() {
		std::mt19937 random(7);
		std::vector<uint8_t> garbage(48);
		const std::vector<uint8_t> forged_owner_loss = bytes_of(game_events::HeartbeatPlayerDisconnected(REMOTE_ID));
		const std::vector<uint8_t> forged_own_loss = bytes_of(game_events::HeartbeatPlayerDisconnected(LOCAL_ID));
		game_events::PlayerActionedEvent far;
		far.set_position(Vector3(3.3e38f, 0, -3.3e38f));
		far.set_velocity(Vector3(1e30f, 0, 0));
		far.set_y_rotation(1e30f);
		const std::vector<uint8_t> huge = bytes_of(std::move(far));
		OpusData packet;
		packet.set_size(40);
		std::memset(packet.get_data(), 0x5a, 40);
		const std::vector<uint8_t> voice = bytes_of(game_events::VoiceMessageEvent(std::move(packet)));
		int64_t gold_id = 1'000'000;
		int64_t spear_id = 1;
		uint64_t k = 0;
		auto next = std::chrono::steady_clock::now();
		while (running_.load()) {
			for (int i = 0; i < PER_BATCH; ++i, ++k) {
				const int64_t stranger = FIRST_STRANGER + static_cast<int64_t>(k % STRANGERS);
				for (uint8_t &byte : garbage) {
					byte = static_cast<uint8_t>(random());
				}
				ice_.deliver_as(REMOTE_ID, span_of(garbage));
				ice_.deliver_as(REMOTE_ID,
						span_of(bytes_of(game_events::GoldSpawned(gold_id++, Vector3(float(k % 40), 20, float(k % 13))))));
				ice_.deliver_as(REMOTE_ID,
						span_of(bytes_of(game_events::FallingSpearSpawned(
								spear_id++, REMOTE_ID, 1000 + static_cast<int64_t>(k % ENEMIES)))));
				const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
						std::chrono::system_clock::now().time_since_epoch());
				ice_.deliver_as(REMOTE_ID, span_of(bytes_of(game_events::HeartbeatEvent(REMOTE_ID, now_ms.count()))));
				if (k % 2 == 0) {
					ice_.deliver_as(stranger, span_of(forged_owner_loss));
				} else {
					ice_.deliver_as(REMOTE_ID, span_of(forged_own_loss));
				}
				ice_.deliver_as(REMOTE_ID, span_of(huge));
				ice_.deliver_as(stranger + STRANGERS, span_of(voice));
				sent_ += 7;
			}
			next += BATCH_PERIOD;
			std::this_thread::sleep_until(next);
		}
	}

public:
	explicit Flood(const CountingICEManager &p_ice) : ice_(p_ice), thread_([this] { run(); }) {}
	~Flood() { stop(); }
	uint64_t stop() {
		running_.store(false);
		if (thread_.joinable()) {
			thread_.join();
		}
		return sent_;
	}
};

struct Result {
	double peak_mb = 0;
	double p50_us = 0;
	double p99_us = 0;
	size_t log_lines = 0;
	uint64_t datagrams = 0;
	bool game_goes_on = false;
	int64_t enemies = 0;
	size_t frames = 0;
};

// One side, in this process: the game's first frames, then 10 s of real
// time at 60 frames a second, with or without the flood.
Result run_side(bool p_flood, std::vector<std::string> &r_first_lines) {
	Peer peer(false);
	auto sink = std::make_shared<CountingSink>();
	sink->set_pattern(LOG_PATTERN);
	spdlog::default_logger()->sinks().push_back(sink);
	spdlog::set_level(spdlog::level::info);

	std::vector<double> frame_us;
	frame_us.reserve(700);
	std::unique_ptr<Flood> flood;
	if (p_flood) {
		flood = std::make_unique<Flood>(peer.ice());
	}
	const auto start = std::chrono::steady_clock::now();
	const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
			std::chrono::duration<double>(1.0 / FRAMES_PER_SECOND));
	auto next = start;
	while (std::chrono::steady_clock::now() - start < RUN_TIME) {
		frame_us.push_back(peer.frame());
		next += period;
		std::this_thread::sleep_until(next);
	}
	Result result;
	if (flood != nullptr) {
		result.datagrams = flood->stop();
	}
	spdlog::set_level(spdlog::level::err);
	result.log_lines = sink->lines(r_first_lines);
	spdlog::default_logger()->sinks().pop_back();

	std::sort(frame_us.begin(), frame_us.end());
	result.frames = frame_us.size();
	result.p50_us = frame_us[frame_us.size() / 2];
	result.p99_us = frame_us[std::min(frame_us.size() - 1, frame_us.size() * 99 / 100)];
	result.enemies = peer.enemies();
	const auto &soldiers = peer.screen()->get_soldier_manager();
	result.game_goes_on = peer.in_game() && !peer.screen()->is_game_ending() &&
			soldiers.get_player_from_id(LOCAL_ID).has_value() && soldiers.get_player_from_id(REMOTE_ID).has_value() &&
			result.enemies == ENEMIES;
	result.peak_mb = static_cast<double>(peak_rss_kb()) / 1024.0;
	return result;
}

std::string to_line(const Result &p_result) {
	std::ostringstream out;
	out << p_result.peak_mb << " " << p_result.p50_us << " " << p_result.p99_us << " " << p_result.log_lines << " "
		<< p_result.datagrams << " " << (p_result.game_goes_on ? 1 : 0) << " " << p_result.enemies << " "
		<< p_result.frames;
	return out.str();
}

// Runs one side in a child process of this program; its result line.
bool run_child(const char *p_self, const char *p_side, Result &r_result) {
	int pipe_ends[2];
	if (::pipe(pipe_ends) != 0) {
		return false;
	}
	const pid_t child = ::fork();
	if (child == 0) {
		::dup2(pipe_ends[1], STDOUT_FILENO);
		::close(pipe_ends[0]);
		::close(pipe_ends[1]);
		::execl(p_self, p_self, p_side, static_cast<char *>(nullptr));
		::_exit(127);
	}
	::close(pipe_ends[1]);
	std::string output;
	char buffer[4096];
	ssize_t got = 0;
	while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
		output.append(buffer, static_cast<size_t>(got));
	}
	::close(pipe_ends[0]);
	int status = 0;
	::waitpid(child, &status, 0);
	std::fputs(output.c_str(), stderr);
	const size_t at = output.rfind("RESULT ");
	if (at == std::string::npos) {
		return false;
	}
	std::istringstream in(output.substr(at + 7));
	int goes_on = 0;
	in >> r_result.peak_mb >> r_result.p50_us >> r_result.p99_us >> r_result.log_lines >> r_result.datagrams >>
			goes_on >> r_result.enemies >> r_result.frames;
	r_result.game_goes_on = goes_on != 0;
	return static_cast<bool>(in);
}

} // namespace

int main(int argc, char **argv) {
	if (argc == 2 && (std::strcmp(argv[1], "calm") == 0 || std::strcmp(argv[1], "flood") == 0)) {
		qv_bench::register_classes();
		std::vector<std::string> first_lines;
		const Result result = run_side(std::strcmp(argv[1], "flood") == 0, first_lines);
		std::printf("%s: first log lines of %zu\n", argv[1], result.log_lines);
		for (const std::string &line : first_lines) {
			std::printf("  %s", line.c_str());
		}
		std::printf("RESULT %s\n", to_line(result).c_str());
		std::fflush(stdout);
		// The game's threads and nodes go with the process.
		std::_Exit(0);
	}
	Result calm;
	Result flood;
	if (!run_child("/proc/self/exe", "calm", calm) || !run_child("/proc/self/exe", "flood", flood)) {
		std::fprintf(stderr, "a side did not report\n");
		return 1;
	}
	std::printf("%-8s %10s %10s %10s %10s %12s %8s %8s\n", "side", "peak_MB", "p50_us", "p99_us", "log_lines",
			"datagrams", "frames", "goes_on");
	for (const auto &[name, result] : { std::pair<const char *, const Result &>{ "calm", calm }, { "flood", flood } }) {
		std::printf("%-8s %10.1f %10.1f %10.1f %10zu %12llu %8zu %8s\n", name, result.peak_mb, result.p50_us,
				result.p99_us, result.log_lines, static_cast<unsigned long long>(result.datagrams), result.frames,
				result.game_goes_on ? "yes" : "no");
	}
	const double memory = flood.peak_mb - calm.peak_mb;
	const double p99 = flood.p99_us / calm.p99_us;
	std::printf("memory +%.1f MB (goal 20), p99 frame x%.2f (goal 1.5), %zu log lines (goal < 100), game goes on: %s\n",
			memory, p99, flood.log_lines, flood.game_goes_on ? "yes" : "no");
	const bool met = memory <= 20.0 && p99 <= 1.5 && flood.log_lines < 100 && flood.game_goes_on;
	std::printf("%s\n", met ? "goals met" : "goals NOT met");
	return 0;
}
