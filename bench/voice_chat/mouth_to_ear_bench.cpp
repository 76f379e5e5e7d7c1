// Mouth-to-ear latency of voice between two players' games in two
// processes, over a stream through a coturn relay on 127.0.0.1 and the sync
// coordinators, both on the fake sound card (48 kHz, 20 ms periods, paced
// in real time). The speaker's microphone is silent, then a tone starts; the
// time from its first sample being spoken to that audio reaching the
// listener's sound card is split into:
// - capture: until the period holding the sample is delivered to the
//   capture callback (at most one period);
// - encode: from the callback to the packet handed to the coordinator
//   (boost, meter, framing, Opus encoding);
// - network: to the voice message reaching the listener's observer (the
//   outgoing thread, ICE through the relay, the incoming thread);
// - playback: decoding and the wait in the voice's queue until the playback
//   callback takes it, the period miniaudio keeps filled ahead of the sound
//   card for callbacks of exactly one period, plus the place of the first
//   loud sample in its period (which holds the codec's look-ahead).
// Run twice: as the games connected (the listener's queue keeps what arrived
// before its loudspeaker started), and after the listener restarted its
// devices, which empties the queue. The restart keeps the phase of the listener's periods:
// closing the device waits out the period it sleeps in.
// Nothing leaves loopback.
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int64_t SPEAKER = 1;
constexpr int64_t LISTENER = 2;
constexpr int BURSTS = 30;

double median(std::vector<double> p_values) {
	std::sort(p_values.begin(), p_values.end());
	return p_values.empty() ? 0 : p_values[p_values.size() / 2];
}

double percentile_90(std::vector<double> p_values) {
	std::sort(p_values.begin(), p_values.end());
	return p_values.empty() ? 0 : p_values[p_values.size() * 9 / 10];
}

void BM_MouthToEarBetweenTwoGames(benchmark::State &p_state) {
	qv_test::TempDir folder("qv-voice-bench");
	qv_test::TurnServer turn(folder.path());
	std::string error;
	if (!turn.start(&error)) {
		p_state.SkipWithError(error.c_str());
		return;
	}
	const auto peer = [&](int64_t p_local, int64_t p_remote, const char *p_role) {
		return std::vector<std::string>{ QV_VOICE_PEER_PROCESS, std::to_string(turn.port()), turn.username(),
			turn.password(), std::to_string(p_local), std::to_string(p_remote), "1", p_role, "burst" };
	};
	qv_test::LineProcess speaker(peer(SPEAKER, LISTENER, "speaker"));
	qv_test::LineProcess listener(peer(LISTENER, SPEAKER, "listener"));
	const auto speaker_sdp = speaker.read_line("SDP ", 20s);
	const auto listener_sdp = listener.read_line("SDP ", 20s);
	if (!speaker_sdp || !listener_sdp) {
		p_state.SkipWithError("a game sent no description");
		return;
	}
	speaker.write_line(*listener_sdp);
	listener.write_line(*speaker_sdp);
	if (!speaker.read_line("CONNECTED", 20s) || !listener.read_line("CONNECTED", 20s)) {
		p_state.SkipWithError("the games did not connect");
		return;
	}
	if (p_state.range(0) == 1) {
		listener.write_line("RESTART");
		if (!listener.read_line("RESTARTED", 5s)) {
			p_state.SkipWithError("the listener did not restart its devices");
			return;
		}
	}

	std::vector<double> total;
	std::vector<double> capture;
	std::vector<double> encode;
	std::vector<double> network;
	std::vector<double> playback;
	for (auto _ : p_state) {
		for (int i = 0; i < BURSTS; ++i) {
			listener.write_line("HEAR");
			// Starts within the next period, at no fixed place in it.
			std::this_thread::sleep_for(std::chrono::milliseconds(3 + (i * 7) % 20));
			speaker.write_line("BURST");
			const auto onset = speaker.read_line("ONSET ", 5s);
			const auto heard = listener.read_line("HEARD ", 10s);
			long long spoken = 0;
			long long callback = 0;
			long long sent = 0;
			long long ear = 0;
			if (!onset || !heard || std::sscanf(onset->c_str(), "ONSET %lld %lld %lld", &spoken, &callback, &sent) != 3 ||
					std::sscanf(heard->c_str(), "HEARD %lld", &ear) != 1 || ear == 0) {
				p_state.SkipWithError("a burst was not heard");
				return;
			}
			listener.write_line("ARRIVAL " + std::to_string(sent));
			const auto arrival = listener.read_line("ARRIVED ", 5s);
			long long arrived = 0;
			if (!arrival || std::sscanf(arrival->c_str(), "ARRIVED %lld", &arrived) != 1 || arrived == 0) {
				p_state.SkipWithError("the burst's first packet did not arrive");
				return;
			}
			total.push_back(static_cast<double>(ear - spoken) / 1e6);
			capture.push_back(static_cast<double>(callback - spoken) / 1e6);
			encode.push_back(static_cast<double>(sent - callback) / 1e6);
			network.push_back(static_cast<double>(arrived - sent) / 1e6);
			playback.push_back(static_cast<double>(ear - arrived) / 1e6);
			speaker.write_line("SILENCE");
			// The listener's queue plays out before the next burst.
			std::this_thread::sleep_for(500ms);
		}
		p_state.SetIterationTime(median(total) / 1e3);
	}
	p_state.counters["total_median_ms"] = median(total);
	p_state.counters["total_p90_ms"] = percentile_90(total);
	p_state.counters["capture_ms"] = median(capture);
	p_state.counters["encode_ms"] = median(encode);
	p_state.counters["network_ms"] = median(network);
	p_state.counters["playback_ms"] = median(playback);
	p_state.counters["bursts"] = static_cast<double>(total.size());
	speaker.write_line("QUIT");
	listener.write_line("QUIT");
	speaker.wait(10s);
	listener.wait(10s);
}
BENCHMARK(BM_MouthToEarBetweenTwoGames)
		->ArgName("queue_emptied")
		->Arg(0)
		->Arg(1)
		->Iterations(1)
		->UseManualTime()
		->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
