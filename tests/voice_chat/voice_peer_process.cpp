// One player's game for the two-process voice tests and the latency
// benchmark: the stand-in engine with the singletons in the project's
// autoload order, the voice chat node on the fake sound card, two players in
// the session and one ICE stream to the other player through a relay on
// 127.0.0.1. The speaker's microphone plays a tone and sends in SEND mode;
// the listener's loudspeaker records. Lines on standard input and output:
//   out: "SDP <description>"      the local description, once gathered
//   in:  "SDP <description>"      the other player's
//   out: "CONNECTED"              the stream is up, the devices run
// Speaker:
//   in:  "MUTE"                   stops processing the microphone (as the
//                                 microphone toggle does), then, once no
//                                 capture callback can still be sending,
//                                 sends a gold collected event behind the
//                                 last voice message
//   out: "MUTED"
//   in:  "BURST"                  (started silent with "burst") the tone starts
//   out: "ONSET <spoken> <callback> <sent>"  when the first tone sample was
//                                 spoken, when it entered the capture
//                                 callback and when the first packet after
//                                 it was handed to the coordinator (steady
//                                 clock, ns)
//   in:  "SILENCE"                the tone stops
// Listener:
//   out: "SENTINEL"               the gold collected event arrived
//   in:  "VOLUME <v>"             the speaker's volume boost
//   in:  "MEASURE <skip ms> <ms>" records from now, skips the first stretch
//   out: "LEVEL <rms> <hz> <voiced> <rate>"  root mean square, strongest
//                                 frequency, the share of 20 ms periods with
//                                 sound, and voice messages per second that
//                                 arrived since the command
//   in:  "HEAR"                   waits (bounded) for sound after silence
//   out: "HEARD <t>"              when the first loud sample was handed to
//                                 the sound card (one period after it left
//                                 the playback callback), its place in the
//                                 period added at the sample rate (0: none
//                                 in 5 s)
//   in:  "ARRIVAL <t>"            the first voice message after that time
//   out: "ARRIVED <t>"            when it reached the incoming thread's
//                                 observer
//   in:  "RESTART"                stops the devices, which empties the voice
//                                 queues, and starts the loudspeaker again
//   out: "RESTARTED"
//   in:  "QUIT"                   ends it
// Arguments: relay port, user, password, local id, remote id, stream id,
// "speaker" or "listener", and optionally "burst". Ends by itself after 60
// seconds.
#include "ice_test_peer.hpp"
#include "network_autoloads.hpp"
#include "peer_lines.hpp"
#include "fake_audio_backend.hpp"
#include "support/sentinel_observer.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/juice/juice_manager.hpp"
#include "util/logger.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using qv_test::poll_line;
using qv_test::say;

namespace {

constexpr double TONE_HZ = 440;
constexpr double TONE_PEAK = 8000;
constexpr size_t PERIOD = VoiceChat::PERIOD_FRAMES;
constexpr int16_t LOUD = 1000;

int64_t now_ns() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
			.count();
}

// Stands before the voice chat node as the observer of voice messages, notes
// when each arrives and hands it on. Incoming thread.
class VoiceArrivals : public NetworkMessageObserver {
	std::mutex mutex_;
	std::vector<int64_t> times_;

public:
	VoiceChat *voice = nullptr;

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override {
		return { flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE };
	}
	void unsafe_process_network_event(IncomingMessage &&p_message) override {
		{
			std::lock_guard lock(mutex_);
			times_.push_back(now_ns());
		}
		voice->unsafe_process_network_event(std::move(p_message));
	}
	std::vector<int64_t> times() {
		std::lock_guard lock(mutex_);
		return times_;
	}
};

} // namespace

int main(int argc, char **argv) {
	if (argc != 8 && argc != 9) {
		std::fprintf(stderr, "usage: %s <turn port> <user> <password> <local id> <remote id> <stream id> speaker|listener [burst]\n",
				argv[0]);
		return 2;
	}
	const auto turn_port = static_cast<uint16_t>(std::atoi(argv[1]));
	const int64_t local_id = std::atoll(argv[4]);
	const int64_t remote_id = std::atoll(argv[5]);
	const int64_t stream_id = std::atoll(argv[6]);
	const bool speaker = std::string(argv[7]) == "speaker";
	const bool burst = argc == 9 && std::string(argv[8]) == "burst";

	init_logger();

	qv_test::FakeAudioBackend::Options options;
	options.capture = { { "Microphone", true } };
	options.playback = { { "Loudspeaker", true } };
	qv_test::FakeAudioBackend backend(options);
	backend.install();

	// The capture thread writes these, the main thread reads them.
	std::atomic<bool> tone_on{ !burst };
	std::atomic<int64_t> onset{ 0 };
	std::atomic<int64_t> onset_spoken{ 0 };
	std::atomic<int64_t> onset_packet_sent{ 0 };
	bool onset_reported = true;
	const auto tone = qv_test::tone(TONE_HZ, TONE_PEAK);
	// Frames the microphone has delivered; written on the capture thread.
	std::atomic<uint64_t> captured{ 0 };
	backend.set_capture_source([&](uint64_t p_frame) -> int16_t {
		captured.store(p_frame + 1);
		if (!tone_on.load()) {
			return 0;
		}
		if (onset.load() == 0) {
			onset_spoken.store(backend.capture_started_at() + static_cast<int64_t>(p_frame) * 1'000'000'000 / 48000);
			onset.store(now_ns());
		}
		return tone(p_frame);
	});

	standin::EngineHost host;
	Window *root = host.tree()->get_root();
	// The autoloads, in the project's order.
	const qv_test::NetworkAutoloads autoloads = qv_test::add_network_autoloads(root, local_id, remote_id, speaker);
	ClassDB::register_runtime_class<VoiceChat>();
	NetworkTraversalManager *traversal = autoloads.traversal;
	GameSyncCoordinator *coordinator = autoloads.coordinator;

	VoiceArrivals arrivals;
	// Says "SENTINEL" for every gold collected event, on the incoming thread.
	qv_test::SentinelObserver sentinel(flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED, [] { say("SENTINEL"); });
	coordinator->register_observer(arrivals);
	coordinator->register_observer(sentinel);
	auto *voice = memnew(VoiceChat);
	voice->set_name("GlobalVoiceChat");
	arrivals.voice = voice;
	root->add_child(voice);
	if (!voice->is_initialised() || !voice->update_device_info()) {
		return 1;
	}
	if (speaker) {
		// The packets go to the coordinator as the node sends them; counted
		// on the capture thread.
		voice->set_network_callback([&](OpusData &&p_packet) {
			if (onset.load() != 0 && onset_packet_sent.load() == 0) {
				onset_packet_sent.store(now_ns());
			}
			voice->unsafe_on_capture_voice_data(std::move(p_packet));
		});
	}

	// The lobby's part: the negotiation with its own handlers.
	qv_test::IceEvents events;
	traversal->set_on_candidate_gathering_complete(
			[&](int64_t p_player, int64_t p_stream, bool p_ok) { events.add_gathering({ p_player, p_stream, p_ok }); });
	traversal->set_on_candidate_state_changed(
			[&](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) { events.add_state({ p_player, p_stream, p_state }); });
	if (!traversal->create_stream(qv_test::relay_options(turn_port, argv[2], argv[3], local_id, remote_id, stream_id)) ||
			!events.wait_gathered(remote_id)) {
		return 1;
	}
	say("SDP " + qv_test::escape_line_ends(traversal->get_ice_sdp_string(remote_id).value_or("")));
	std::string line;
	if (!std::getline(std::cin, line) || line.rfind("SDP ", 0) != 0) {
		return 1;
	}
	const std::string remote_sdp = qv_test::unescape_line_ends(line.substr(4));
	if (!traversal->connect_ice_player(remote_id, remote_sdp.c_str()) ||
			!events.wait_state(remote_id, ICEConnectionState::CONNECTED)) {
		return 1;
	}
	coordinator->reclaim_ice_callbacks();

	// The lobby's voice start: the devices, then the mode for two players.
	if (speaker) {
		voice->set_audio_process_mode(AudioProcessManager::SEND);
		voice->set_process_capture_data(true);
		if (!voice->start_capture_device(0)) {
			return 1;
		}
	} else if (!voice->start_playback_device(0)) {
		return 1;
	}
	say("CONNECTED");

	// Recording windows of the listener, checked on the main thread.
	struct Measure {
		size_t from = 0;
		size_t skip = 0;
		size_t length = 0;
		size_t arrivals = 0;
		int64_t started = 0;
	};
	// Plain values rather than optionals: GCC's -O2 flow analysis takes an
	// engaged optional's value for uninitialised here.
	bool measuring = false;
	Measure measure;
	int64_t hear_deadline = 0; // 0: not listening for sound

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (std::chrono::steady_clock::now() < deadline) {
		host.run_frames(1, true);
		if (measuring) {
			const std::vector<int16_t> played = backend.played();
			const size_t begin = measure.from + measure.skip;
			if (played.size() >= begin + measure.length) {
				const size_t end = begin + measure.length;
				size_t voiced = 0;
				for (size_t p = begin; p + PERIOD <= end; p += PERIOD) {
					voiced += qv_test::root_mean_square(played, p, p + PERIOD) > 100 ? 1 : 0;
				}
				std::ostringstream out;
				out << "LEVEL " << qv_test::root_mean_square(played, begin, end) << " "
					<< qv_test::dominant_frequency(played, begin, end) << " "
					<< static_cast<double>(voiced) / static_cast<double>(measure.length / PERIOD) << " "
					<< static_cast<double>(arrivals.times().size() - measure.arrivals) * 1e9 /
							static_cast<double>(now_ns() - measure.started);
				say(out.str());
				measuring = false;
			}
		}
		if (hear_deadline != 0) {
			const std::vector<int16_t> played = backend.played();
			const std::vector<int64_t> times = backend.played_period_times();
			for (size_t i = 0; i < played.size(); ++i) {
				if (std::abs(played[i]) >= LOUD) {
					// Each period reaches the sound card as a whole at its
					// time; its samples follow at the sample rate.
					const size_t period = i / PERIOD;
					const int64_t heard = times[period] + static_cast<int64_t>(i % PERIOD) * 1'000'000'000 / 48000;
					say("HEARD " + std::to_string(heard));
					hear_deadline = 0;
					break;
				}
			}
			if (hear_deadline != 0 && now_ns() > hear_deadline) {
				say("HEARD 0");
				hear_deadline = 0;
			}
		}
		if (!onset_reported && onset_packet_sent.load() != 0) {
			say("ONSET " + std::to_string(onset_spoken.load()) + " " + std::to_string(onset.load()) + " " +
					std::to_string(onset_packet_sent.load()));
			onset_reported = true;
		}
		if (!poll_line(line)) {
			continue;
		}
		std::istringstream in(line);
		std::string command;
		in >> command;
		if (command == "QUIT") {
			break;
		} else if (command == "MUTE") {
			voice->set_process_capture_data(false);
			// A callback that read the flag before it changed has returned
			// once the microphone delivers the period after the next one.
			const uint64_t muted_at = captured.load();
			const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
			while (captured.load() < muted_at + 2 * PERIOD && std::chrono::steady_clock::now() < limit) {
				host.run_frames(1, true);
			}
			auto gold = std::make_unique<game_events::GoldCollected>(-1);
			coordinator->send_nat_message(std::move(gold));
			say("MUTED");
		} else if (command == "BURST") {
			onset.store(0);
			onset_packet_sent.store(0);
			onset_reported = false;
			tone_on.store(true);
		} else if (command == "SILENCE") {
			tone_on.store(false);
		} else if (command == "ARRIVAL") {
			int64_t after = 0;
			in >> after;
			int64_t arrived = 0;
			for (const int64_t time : arrivals.times()) {
				if (time > after) {
					arrived = time;
					break;
				}
			}
			say("ARRIVED " + std::to_string(arrived));
		} else if (command == "VOLUME") {
			float volume = 1;
			in >> volume;
			voice->set_volume_boost(remote_id, volume);
		} else if (command == "MEASURE") {
			int skip_ms = 0;
			int length_ms = 0;
			in >> skip_ms >> length_ms;
			measure = Measure{ backend.played().size(), static_cast<size_t>(skip_ms) * 48,
				static_cast<size_t>(length_ms) * 48, arrivals.times().size(), now_ns() };
			measuring = true;
		} else if (command == "RESTART") {
			voice->stop_all_devices();
			say(voice->start_playback_device(0) ? "RESTARTED" : "RESTART FAILED");
		} else if (command == "HEAR") {
			backend.clear_played();
			hear_deadline = now_ns() + 5'000'000'000;
		}
	}
	voice->stop_all_devices();
	// The forwarder goes before the node it forwards to.
	coordinator->unregister_observer(arrivals);
	coordinator->unregister_observer(sentinel);
	host.shutdown();
	return 0;
}
