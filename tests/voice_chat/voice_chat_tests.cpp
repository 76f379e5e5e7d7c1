/*
 * Drives a VoiceChat node inside the engine, with FakeAudioBackend as its sound card and
 * FakeICEManager as its network. Captured samples travel from the fake microphone through the node
 * to the ICE manager's broadcasts, and delivered datagrams travel the other way into the samples
 * the fake speaker records. Devices, sending and receiving run on threads of their own, so the
 * tests wait for a count or a condition before they assert. The backend has to be installed before
 * the node enters the tree and must outlive it, an order that the fixture's add_voice_chat and
 * TearDown keep.
 */
#include "fake_ice_manager.hpp"
#include "network_autoloads.hpp"
#include "fake_audio_backend.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/sentinel_observer.hpp"
#include "support/wait_until.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/game_events.hpp"
#include "voice_chat/audio_result.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <opus/opus.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace godot;
using namespace std::chrono_literals;
using qv_test::FakeAudioBackend;

namespace {

// The player whom a test puts into the session with add_stream.
constexpr int64_t REMOTE = 2;
// The stream identifier that deliver() passes for every sender, strangers included, so just the
// player identifier tells them apart.
constexpr int64_t REMOTE_STREAM = 3;
// One period of the devices.
constexpr size_t PERIOD = VoiceChat::PERIOD_FRAMES;

// Serialises an event and copies the bytes into a string, because the builder ends with this
// function.
std::string datagram_of(game_events::GameEvent &p_event) {
	flatbuffers::FlatBufferBuilder builder(1024);
	const auto [bytes, size] = p_event.serialise(builder);
	return std::string(reinterpret_cast<const char *>(bytes), size);
}

// Opus packets of a tone, encoded by libopus itself, 20 ms each.
std::vector<std::string> encoded_tone(double p_frequency, double p_amplitude, int p_packets) {
	int error = 0;
	// One encoder serves all the packets, since Opus carries state from one to the next; separate
	// encoders would break the tone at each boundary.
	OpusEncoder *encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
	// A non-fatal check, as the fatal ones of GoogleTest need a function that returns void.
	EXPECT_EQ(error, OPUS_OK);
	const auto source = qv_test::tone(p_frequency, p_amplitude);
	std::vector<std::string> packets;
	std::vector<int16_t> block(PERIOD);
	for (int p = 0; p < p_packets; ++p) {
		for (size_t i = 0; i < PERIOD; ++i) {
			// The frame number runs on across packets, so the sine keeps its phase: with periods
			// of 960 frames, packet 1 starts at frame 960 and not at 0.
			block[i] = source(static_cast<uint64_t>(p) * PERIOD + i);
		}
		std::string packet(4000, '\0');
		const int size = opus_encode(encoder, block.data(), static_cast<int>(PERIOD),
				reinterpret_cast<unsigned char *>(packet.data()), static_cast<int>(packet.size()));
		EXPECT_GT(size, 0);
		// opus_encode returns a negative code on failure. It becomes an empty packet here, after
		// the check above has already marked the test as failed.
		packet.resize(static_cast<size_t>(std::max(size, 0)));
		packets.push_back(packet);
	}
	opus_encoder_destroy(encoder);
	return packets;
}

std::string voice_datagram(const std::string &p_packet) {
	OpusData data;
	// The packet must fit the buffer inside OpusData, as memcpy checks no bounds. The size is set
	// separately and tells how much of the buffer counts.
	std::memcpy(data.get_data(), p_packet.data(), p_packet.size());
	data.set_size(static_cast<int32_t>(p_packet.size()));
	game_events::VoiceMessageEvent event(std::move(data));
	return datagram_of(event);
}

// A voice message whose table has no byte vector.
std::string voice_datagram_without_data() {
	flatbuffers::FlatBufferBuilder builder(256);
	// The message type still says voice, so the receiver takes it for voice and meets the absence
	// as a null pointer when it reads the data.
	const auto voice = flatice::CreateVoiceMessage(builder);
	builder.Finish(flatice::CreateGameMessage(builder, flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE, voice.Union()));
	return std::string(reinterpret_cast<const char *>(builder.GetBufferPointer()), builder.GetSize());
}

FakeAudioBackend::Options three_devices_each() {
	FakeAudioBackend::Options options;
	// The flagged devices sit at different positions, 1 for capture and 2 for playback, and
	// neither comes first. A default taken by position, or from the wrong list, would therefore
	// show.
	options.capture = { { "Mic A", false }, { "Mic B", true }, { "Mic C", false } };
	options.playback = { { "Speaker A", false }, { "Speaker B", false }, { "Speaker C", true } };
	return options;
}

// Holds the engine's scene tree with the network autoloads. Each test calls add_voice_chat()
// itself, so that it can choose the devices and failures first.
class VoiceChatTest : public qv_test::EngineTest {
protected:
	std::unique_ptr<FakeAudioBackend> backend;
	NetworkTraversalManager *traversal = nullptr;
	// Borrowed: the unique pointer goes to the caller of the factory in SetUp, and this one is
	// kept to deliver messages and read broadcasts.
	qv_test::FakeICEManager *ice = nullptr;
	GameSyncCoordinator *coordinator = nullptr;
	VoiceChat *voice = nullptr;
	qv_test::SentinelObserver sentinel;
	// How many sentinel events the test has sent so far, and so the total the observer should have
	// seen.
	size_t sentinels = 0;

	static void SetUpTestSuite() {
		// The class has to be known to the engine before add_voice_chat creates an instance.
		ClassDB::register_runtime_class<VoiceChat>();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		// The autoloads before the voice chat, in the project's order.
		const qv_test::NetworkAutoloads autoloads = qv_test::add_network_singletons(root(),
				[this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
						const ICEMessageCallback &p_message) {
					auto manager = std::make_unique<qv_test::FakeICEManager>(p_gathering, p_state, p_message);
					// Taken before the return gives the ownership away.
					ice = manager.get();
					return manager;
				});
		traversal = autoloads.traversal;
		coordinator = autoloads.coordinator;
		// Lets flush_incoming() see when an event has come through the coordinator.
		coordinator->register_observer(sentinel);
	}

	void TearDown() override {
		// The node goes before the backend its context runs on.
		host_.reset();
		backend.reset();
	}

	void add_voice_chat(FakeAudioBackend::Options p_options = three_devices_each()) {
		// The assignment destroys a former backend after the new one is built, and that destructor
		// clears the installed initialiser. Installing has to come after this line.
		backend = std::make_unique<FakeAudioBackend>(std::move(p_options));
		backend->install();
		voice = memnew(VoiceChat);
		voice->set_name("GlobalVoiceChat");
		// Entering the tree makes the node open its audio context, so the backend must be
		// installed by now. The root owns the node from here on.
		root()->add_child(voice);
	}

	// The ICE manager reports as its agents' threads do; the sentinel behind
	// the datagram tells that the incoming thread has handled it.
	void deliver(int64_t p_player_id, const std::string &p_datagram) {
		// Joined before the function returns, which is why the lambda may capture the parameters
		// by reference. The join shows that on_message returned, not that the incoming thread has
		// handled the datagram.
		std::thread agent([&] {
			ice->on_message(p_player_id, REMOTE_STREAM,
					{ reinterpret_cast<const uint8_t *>(p_datagram.data()), p_datagram.size() });
		});
		agent.join();
	}
	// Call this after deliver() and before checking its effects. The observer's count is
	// cumulative, so the first call waits for 1 event and the second for 2.
	void flush_incoming() {
		game_events::GoldCollected gold(-1);
		deliver(99, datagram_of(gold));
		EXPECT_TRUE(sentinel.wait(++sentinels));
	}
};

TEST(AudioResultNameTest, CodesFromMinusOneHundredToZeroHaveTheirNames) {
	struct Case {
		int code;
		const char *name;
	};
	// The cases take both ends of the range, 0 and -100, codes between them, and a code beyond
	// each end, -203 and 1.
	for (const Case c : { Case{ 0, "MA_SUCCESS" }, Case{ -1, "MA_ERROR" }, Case{ -2, "MA_INVALID_ARGS" },
				 Case{ -52, "MA_MEMORY_ALREADY_MAPPED" }, Case{ -100, "MA_CRC_MISMATCH" }, Case{ -60, "" },
				 Case{ -203, "" }, Case{ 1, "" } }) {
		EXPECT_EQ(EnumUtil::to_string(static_cast<ma_result>(c.code)), c.name) << c.code;
	}
}

TEST_F(VoiceChatTest, EnumerationListsNamesAndDefaults) {
	add_voice_chat();
	// Created after the node, so it holds what the enumeration logs and not the start-up.
	qv_test::LogCapture log;
	ASSERT_TRUE(voice->is_initialised());
	ASSERT_TRUE(voice->update_device_info());
	EXPECT_TRUE(log.contains("Found 3 capture devices and 3 playback devices."));
	EXPECT_EQ(voice->get_capture_device_names(), (std::vector<std::string>{ "Mic A", "Mic B", "Mic C" }));
	EXPECT_EQ(voice->get_playback_device_names(), (std::vector<std::string>{ "Speaker A", "Speaker B", "Speaker C" }));
	// The pair is the position in the list and the name; the position is what
	// start_capture_device() expects.
	EXPECT_EQ(voice->get_default_capture_device(), std::make_optional(std::make_pair(1, std::string("Mic B"))));
	EXPECT_EQ(voice->get_default_playback_device(), std::make_optional(std::make_pair(2, std::string("Speaker C"))));

	struct Case {
		int index;
		const char *name;
		bool found;
	};
	// A device is found when index and name both match, with letter case. Index 3 is one past the
	// end of three devices, and -1 must not be read as a default.
	for (const Case c : { Case{ 1, "Mic B", true }, Case{ 1, "Mic A", false }, Case{ 1, "mic b", false },
				 Case{ 3, "Mic C", false }, Case{ -1, "Mic A", false } }) {
		EXPECT_EQ(voice->has_capture_device(c.index, c.name), c.found) << c.index << " " << c.name;
	}
	EXPECT_TRUE(voice->has_playback_device(0, "Speaker A"));
	EXPECT_FALSE(voice->has_playback_device(0, "Mic A"));
}

TEST_F(VoiceChatTest, DefaultsReadTheRecordsWhileTheFallbackTakesTheLastFlagged) {
	FakeAudioBackend::Options options;
	options.capture = { { "Mic", true } };
	// Two devices are flagged, at 0 and 2. The getter reports 0, the first flagged record, while
	// the fallback for an invalid index goes to 2, the last one.
	options.playback = { { "First", true }, { "Second", false }, { "Third", true } };
	add_voice_chat(options);
	ASSERT_TRUE(voice->update_device_info());
	EXPECT_EQ(voice->get_default_playback_device(), std::make_optional(std::make_pair(0, std::string("First"))));
	qv_test::LogCapture log;
	EXPECT_TRUE(voice->start_playback_device(-1));
	EXPECT_TRUE(log.contains("Invalid playback device index: -1. Reverting to default: 2"));
	// The backend's own record shows which device was really opened, independent of the log text.
	EXPECT_EQ(backend->opened(), std::vector<std::string>{ "Third" });
}

// Some audio systems flag no device: the first record stands in for the
// default, and only an empty list has none.
TEST_F(VoiceChatTest, WithoutAFlaggedDeviceTheFirstIsTheDefault) {
	FakeAudioBackend::Options options;
	// No playback devices are given, so the same enumeration covers the empty list as well.
	options.capture = { { "Mic A", false }, { "Mic B", false } };
	add_voice_chat(options);
	ASSERT_TRUE(voice->update_device_info());
	EXPECT_EQ(voice->get_default_capture_device(), std::make_optional(std::make_pair(0, std::string("Mic A"))));
	EXPECT_EQ(voice->get_default_playback_device(), std::nullopt);
}

// Walks one node through invalid, repeated and changed indexes. The log accumulates over the whole
// test, so each expected text differs from those before it.
TEST_F(VoiceChatTest, StartingDevicesChecksIndexesAndReopensOnlyForAnotherRecord) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	qv_test::LogCapture log;

	EXPECT_FALSE(voice->start_capture_device(3));
	EXPECT_TRUE(log.contains("Invalid capture device index: 3. Capture device count: 3"));
	EXPECT_FALSE(voice->start_capture_device(-1)) << "no fallback for capture";
	// Both indexes were refused before miniaudio was asked to open anything.
	EXPECT_EQ(backend->device_inits(), 0);

	EXPECT_TRUE(voice->start_capture_device(0));
	EXPECT_TRUE(log.contains("Successfully started capture device: Mic A"));
	// The same record again succeeds without a new device, as the count of 1 below shows.
	EXPECT_TRUE(voice->start_capture_device(0));
	EXPECT_TRUE(log.contains("Capture device is already running."));
	EXPECT_EQ(backend->device_inits(), 1);
	// Another record replaces the running device: two names in the history, but one device open.
	EXPECT_TRUE(voice->start_capture_device(2));
	EXPECT_EQ(backend->opened(), (std::vector<std::string>{ "Mic A", "Mic C" }));
	EXPECT_EQ(backend->open_devices(), 1u) << "the first device was closed";

	EXPECT_TRUE(voice->start_playback_device(-1));
	EXPECT_TRUE(log.contains("Invalid playback device index: -1. Reverting to default: 2"));
	EXPECT_TRUE(log.contains("Successfully started playback device: Speaker C"));
	EXPECT_TRUE(voice->start_playback_device(2));
	EXPECT_TRUE(log.contains("Playback device is already running."));
	// One capture and one playback device, which run side by side.
	EXPECT_EQ(backend->open_devices(), 2u);

	voice->stop_all_devices();
	EXPECT_EQ(backend->open_devices(), 0u);
}

// With nothing flagged the fallback index is 0, and that index is checked too, because an empty
// list has no entry 0.
TEST_F(VoiceChatTest, WithoutPlaybackDevicesTheFallbackFailsToo) {
	FakeAudioBackend::Options options;
	options.capture = { { "Mic", true } };
	add_voice_chat(options);
	ASSERT_TRUE(voice->update_device_info());
	qv_test::LogCapture log;
	EXPECT_FALSE(voice->start_playback_device(-1));
	EXPECT_TRUE(log.contains("Invalid playback device index: -1. Reverting to default: 0"));
	EXPECT_TRUE(log.contains("Invalid default playback device index: 0"));
}

TEST_F(VoiceChatTest, AFailedContextRefusesEnumerationAndDevices) {
	FakeAudioBackend::Options options = three_devices_each();
	options.context_init = MA_ACCESS_DENIED;
	// Has to exist before add_voice_chat, since the context is opened, and its failure logged,
	// while the node enters the tree.
	qv_test::LogCapture log;
	add_voice_chat(options);
	EXPECT_TRUE(log.contains("Failed to initialise miniaudio context. Error code: MA_ACCESS_DENIED"));
	EXPECT_FALSE(voice->is_initialised());
	EXPECT_FALSE(voice->update_device_info());
	EXPECT_TRUE(log.contains("Cannot update device info as the audio system context has not been initialised."));
	// Index 0 exists in the options, but no enumeration has succeeded; the log line shows that the
	// missing context is the reason given.
	EXPECT_FALSE(voice->start_capture_device(0));
	EXPECT_TRUE(log.contains("Cannot start capture device as the audio system context has not been initialised."));
	EXPECT_FALSE(voice->start_playback_device(0));
	EXPECT_TRUE(log.contains("Cannot start playback device as the audio system context has not been initialised."));
	EXPECT_EQ(backend->device_inits(), 0);
}

TEST_F(VoiceChatTest, DeviceAndEnumerationFailuresAreLoggedByName) {
	struct Case {
		ma_result init;
		ma_result start;
		const char *capture_text;
		const char *playback_text;
	};
	// The first case fails while the device is opened, the second after it was opened but before
	// it runs.
	for (const Case c : {
				 Case{ MA_INVALID_ARGS, MA_SUCCESS, "Failed to initialise capture device. Error code: MA_INVALID_ARGS",
						 "Failed to initialise playback device. Error code: MA_INVALID_ARGS" },
				 Case{ MA_SUCCESS, MA_ERROR, "Failed to start capture device. Error code: MA_ERROR",
						 "Failed to start playback device. Error code: MA_ERROR" },
		 }) {
		FakeAudioBackend::Options options = three_devices_each();
		options.device_init = c.init;
		options.device_start = c.start;
		// From the second round on, the node of the round before must go first: its context points
		// at the backend that add_voice_chat is about to replace.
		if (voice != nullptr) {
			root()->remove_child(voice);
			memdelete(voice);
		}
		add_voice_chat(options);
		ASSERT_TRUE(voice->update_device_info());
		qv_test::LogCapture log;
		EXPECT_FALSE(voice->start_capture_device(0));
		EXPECT_TRUE(log.contains(c.capture_text)) << log.text();
		EXPECT_FALSE(voice->start_playback_device(0));
		EXPECT_TRUE(log.contains(c.playback_text)) << log.text();
		// Matters most for the failed start: the backend added a stream when the device was
		// initialised, and just an uninitialise removes it.
		EXPECT_EQ(backend->open_devices(), 0u);
	}

	// A failed enumeration keeps the lists of the last one.
	backend->set_enumeration_result(MA_IO_ERROR);
	qv_test::LogCapture log;
	// The context is the one from the last round of the loop, whose enumeration succeeded and
	// filled the lists with three devices each.
	EXPECT_FALSE(voice->update_device_info());
	EXPECT_TRUE(log.contains("Failed to get audio devices. Error code: MA_IO_ERROR"));
	EXPECT_EQ(voice->get_capture_device_names().size(), 3u);
}

TEST_F(VoiceChatTest, ReinitialisingReleasesTheOldContextAndKeepsTheRecords) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	// A running device makes the re-initialisation close something, which the counts below then
	// show.
	ASSERT_TRUE(voice->start_capture_device(2));
	qv_test::LogCapture log;
	ASSERT_TRUE(voice->reinitialise());
	EXPECT_TRUE(log.contains("Successfully re-initialised miniaudio context."));
	// One context from entering the tree and one from reinitialise(), of which one has been
	// released so far.
	EXPECT_EQ(backend->context_inits(), 2);
	EXPECT_EQ(backend->context_uninits(), 1) << "the old context went first";
	EXPECT_EQ(backend->open_devices(), 0u) << "its device with it";
	// The records of the enumeration before still start the same devices.
	EXPECT_TRUE(voice->has_capture_device(2, "Mic C"));
	EXPECT_TRUE(voice->start_capture_device(2));
	EXPECT_TRUE(voice->start_playback_device(1));
	// Mic C appears twice because it was opened again on the new context; the old device was not
	// carried over.
	EXPECT_EQ(backend->opened(), (std::vector<std::string>{ "Mic C", "Mic C", "Speaker B" }));

	// Leaving the tree closes the devices and the context, but the node object lives on and can be
	// added again.
	root()->remove_child(voice);
	EXPECT_EQ(backend->open_devices(), 0u);
	EXPECT_EQ(backend->context_uninits(), 2);
	// Cleared so that the next check sees just what adding the node again logs.
	log.clear();
	root()->add_child(voice);
	EXPECT_TRUE(log.contains("Successfully initialised miniaudio context.")) << "a new start, not a re-initialisation";
}

TEST_F(VoiceChatTest, TheMicrophoneIsMeteredOnlyWhileCaptureDataIsProcessed) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	// The capture thread asks for each period's samples after it handed the
	// period before to the voice chat's callback: once the fourth period is
	// asked for, three went through the callback.
	const auto asked = std::make_shared<std::atomic<uint64_t>>(0);
	const auto loud = qv_test::tone(440, 10000);
	backend->set_capture_source([asked, loud](uint64_t p_frame) {
		// Stores the number of the frame asked for, so a value of 3 * PERIOD marks the first
		// sample of the fourth period.
		asked->store(p_frame);
		return loud(p_frame);
	});
	ASSERT_TRUE(voice->start_capture_device(0));
	// Half the peak over the square root of two, as a level of full scale.
	const float level = static_cast<float>(10000 / std::sqrt(2.0) / 32767);
	// Waiting first gives the zero below a meaning: loud samples have passed through the callback
	// and still no level was recorded.
	ASSERT_TRUE(qv_test::wait_until([&] { return asked->load() >= 3 * PERIOD; }, 2s));
	EXPECT_EQ(voice->get_capture_activity_level(), 0.0f) << "the flag is off";
	voice->set_process_capture_data(true);
	EXPECT_TRUE(qv_test::wait_until([&] { return voice->get_capture_activity_level() > 0; }, 2s));
	// The expected level is 7071 / 32767, about 0.216. The tolerance of 0.01 is less than a
	// twentieth of that.
	EXPECT_NEAR(voice->get_capture_activity_level(), level, 0.01);
	voice->set_process_capture_data(false);
	voice->stop_all_devices();
	// Stopping brings the level back to zero, so it does not stay at the last loud period.
	EXPECT_EQ(voice->get_capture_activity_level(), 0.0f);
}

TEST_F(VoiceChatTest, LoopbackPlaysTheMicrophoneAndTheTestTone) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	// In this mode what is captured comes back from the playback device and does not go to the
	// network.
	voice->set_audio_process_mode(AudioProcessManager::LOOPBACK_PLAYBACK);

	// The microphone through the loopback voice.
	backend->set_capture_source(qv_test::tone(440, 8000));
	voice->set_process_capture_data(true);
	ASSERT_TRUE(voice->start_capture_device(0));
	ASSERT_TRUE(voice->start_playback_device(0));
	// 20 periods of 20 ms are 0.4 s of sound. That also guarantees that going back ten periods
	// from the end below cannot run past the start.
	ASSERT_TRUE(backend->wait_played(20 * PERIOD));
	voice->stop_all_devices();
	auto played = backend->played();
	// The last half second: the queue has filled by then.
	const size_t end = played.size();
	// Ten periods are 9600 samples, in which 440 Hz makes 88 whole cycles, so the measured level
	// does not depend on the phase.
	const size_t begin = end - 10 * PERIOD;
	EXPECT_NEAR(qv_test::dominant_frequency(played, begin, end), 440, 5);
	// A sine's level is its peak over the square root of two, here about 5657; 300 is some 5
	// percent of it.
	EXPECT_NEAR(qv_test::root_mean_square(played, begin, end), 8000 / std::sqrt(2.0), 300);

	// The test tone, fed from the playback callback, with no microphone.
	backend->clear_played();
	voice->set_process_capture_data(false);
	voice->set_audio_process_mode(AudioProcessManager::LOOPBACK_PLAYBACK);
	voice->set_is_using_wave_form(true);
	ASSERT_TRUE(voice->start_playback_device(0));
	ASSERT_TRUE(backend->wait_played(20 * PERIOD));
	voice->stop_all_devices();
	played = backend->played();
	const size_t tone_end = played.size();
	const size_t tone_begin = tone_end - 10 * PERIOD;
	EXPECT_NEAR(qv_test::dominant_frequency(played, tone_begin, tone_end), 220, 5);
	// The tone's peak is a fifth of full scale, about 6553, which gives a level of about 4634.
	EXPECT_NEAR(qv_test::root_mean_square(played, tone_begin, tone_end), 0.2 * 32767 / std::sqrt(2.0), 300);
}

TEST_F(VoiceChatTest, CapturedVoiceIsSentAsVoiceMessages) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	voice->set_audio_process_mode(AudioProcessManager::SEND);
	backend->set_capture_source(qv_test::tone(440, 8000));
	voice->set_process_capture_data(true);
	ASSERT_TRUE(voice->start_capture_device(0));
	// Five packets take at least five periods of capture, about 100 ms; the limit of 5 s is for
	// slow machines.
	ASSERT_TRUE(qv_test::wait_until([&] { return ice->broadcasts().size() >= 5; }, 5s));
	voice->stop_all_devices();
	// Read after the devices have stopped, so no further capture adds to the number while it is
	// compared.
	const VoicePacketCounts counts = voice->get_voice_packet_counts();
	EXPECT_EQ(counts.received, 0u);
	// The broadcasts may still be behind the count at this point, hence the wait. The test asks
	// for equality, so a packet sent twice fails it as much as a lost one.
	EXPECT_TRUE(qv_test::wait_until([&] { return ice->broadcasts().size() == counts.sent; }, 5s))
			<< "each packet counted as sent went out once: " << counts.sent << " counted";
	for (const std::string &datagram : ice->broadcasts()) {
		// Verified before GetRoot, which reads the offsets in the buffer without checking them.
		ASSERT_TRUE(IncomingMessage::verify(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size()));
		const auto *message = flatbuffers::GetRoot<flatice::GameMessage>(datagram.data());
		// Null when the message is of another type, which the check below then reports.
		const auto *voice_message = message->message_as_VOICE_MESSAGE();
		const auto *bytes = voice_message != nullptr ? voice_message->data() : nullptr;
		EXPECT_TRUE(bytes != nullptr && bytes->size() > 0) << "a voice message with its packet";
	}
}

// miniaudio hands over a silent period as soon as a capture device starts,
// ahead of the microphone's first; the first voice message must already carry
// the microphone, or every listener stays a period behind for the whole game.
TEST_F(VoiceChatTest, TheFirstVoiceMessageCarriesTheMicrophoneNotThePrimedSilence) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	voice->set_audio_process_mode(AudioProcessManager::SEND);
	backend->set_capture_source(qv_test::tone(440, 8000));
	// Both the source and the processing flag are set before the device starts, so the first
	// period can already be sent.
	voice->set_process_capture_data(true);
	ASSERT_TRUE(voice->start_capture_device(0));
	ASSERT_TRUE(qv_test::wait_until([&] { return !ice->broadcasts().empty(); }, 5s));
	voice->stop_all_devices();
	// The first datagram alone is examined, as later ones would carry the microphone in either
	// case.
	const std::string first = ice->broadcasts().front();
	const auto *message = flatbuffers::GetRoot<flatice::GameMessage>(first.data());
	const auto *voice_message = message->message_as_VOICE_MESSAGE();
	ASSERT_NE(voice_message, nullptr);
	const auto *bytes = voice_message->data();
	ASSERT_NE(bytes, nullptr);
	int error = 0;
	// A new decoder has no history, so what comes out stems from this one packet.
	OpusDecoder *decoder = opus_decoder_create(48000, 1, &error);
	ASSERT_EQ(error, OPUS_OK);
	std::vector<int16_t> decoded(PERIOD);
	const int samples = opus_decode(decoder, bytes->data(), static_cast<opus_int32>(bytes->size()), decoded.data(),
			static_cast<int>(PERIOD), 0);
	opus_decoder_destroy(decoder);
	// A full period has to come back, because the measurement below reads to its end. It covers
	// the second half against half the tone's level, about 2828, while a packet of silence would
	// stay near zero.
	ASSERT_EQ(samples, static_cast<int>(PERIOD));
	// The codec's look-ahead delays the tone by a few milliseconds; the rest of
	// the block holds it.
	EXPECT_GT(qv_test::root_mean_square(decoded, PERIOD / 2, PERIOD), 8000 / std::sqrt(2.0) / 2);
}

// Runs in two halves on one node: first voice that must be dropped, then the same tone from a
// player in the session. The silence of the first half shows that the sound of the second comes
// from the accepted packets.
TEST_F(VoiceChatTest, VoiceFromPlayersInTheSessionIsPlayedAndOthersAreDropped) {
	add_voice_chat();
	ASSERT_TRUE(voice->update_device_info());
	// Makes REMOTE a player in the session. Player 77 gets no such entry.
	ice->add_stream(REMOTE, REMOTE_STREAM);
	qv_test::LogCapture log;

	// Neither a stranger's voice nor a message without packet reaches the
	// voices: the mix stays silent.
	for (const std::string &packet : encoded_tone(440, 8000, 10)) {
		deliver(77, voice_datagram(packet));
	}
	deliver(REMOTE, voice_datagram_without_data());
	// Datagrams are handled on another thread, so without this the log, the counts and the
	// playback could be checked too early.
	flush_incoming();
	EXPECT_TRUE(log.contains("Dropped a voice message from player 77, who is not in the session"));
	EXPECT_EQ(voice->get_voice_packet_counts(), VoicePacketCounts{}) << "only voice that is played counts as received";
	ASSERT_TRUE(voice->start_playback_device(0));
	ASSERT_TRUE(backend->wait_played(3 * PERIOD));
	voice->stop_playback_device();
	// Exact equality works because a mix without any voice consists of zeros, with no decoder
	// noise in it.
	EXPECT_EQ(qv_test::root_mean_square(backend->played(), 0, backend->played().size()), 0);

	// Drops the silent periods, so that position 0 is the first sample of the second playback.
	backend->clear_played();
	// Ten packets, or 200 ms of voice, are delivered before playback starts and have to be kept
	// until the device asks for them.
	for (const std::string &packet : encoded_tone(440, 8000, 10)) {
		deliver(REMOTE, voice_datagram(packet));
	}
	flush_incoming();
	// The first number is what was sent and the second what was received; the earlier packets from
	// player 77 are not in it.
	EXPECT_EQ(voice->get_voice_packet_counts(), (VoicePacketCounts{ 0, 10 }));
	ASSERT_TRUE(voice->start_playback_device(0));
	// Two periods more than the packets hold, so the stretch measured below, periods 3 to 9, has
	// certainly been recorded.
	ASSERT_TRUE(backend->wait_played(12 * PERIOD));
	voice->stop_all_devices();
	const auto played = backend->played();
	// The decoder settles within the first packets.
	EXPECT_NEAR(qv_test::dominant_frequency(played, 3 * PERIOD, 10 * PERIOD), 440, 5);
	// The pure tone would give about 5657; the limit of 4000 leaves room for what the codec
	// changes.
	EXPECT_GT(qv_test::root_mean_square(played, 3 * PERIOD, 10 * PERIOD), 4000);
}

} // namespace
