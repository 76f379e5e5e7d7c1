#pragma once

#include "multiplayer/network_message_observer.hpp"
#include "util/peer_warnings.hpp"
#include "voice_chat/audio_process_manager.hpp"
#include "multiplayer/opus_data.hpp"
#include "voice_chat/voice_packet_counts.hpp"

#include <godot_cpp/classes/node.hpp>

#include <miniaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class GameSyncCoordinator;
class NetworkTraversalManager;

// The audio system at /root/GlobalVoiceChat: one miniaudio context, at most
// one capture and one playback device (48 kHz, mono, signed 16-bit, 20 ms
// periods) and a 220 Hz test tone. The capture callback feeds the voice
// processing, whose packets go to every peer through the sync coordinator;
// the voice messages of the other players come back through it and are mixed
// into the playback callback. The screens call its operations directly, on
// the main thread.
class VoiceChat : public godot::Node, public NetworkMessageObserver, public AudioProcessManager {
	GDCLASS(VoiceChat, godot::Node)

	// Set in _enter_tree; read on the capture thread (sending) and the
	// coordinator's incoming thread (the session check) while registered.
	std::atomic<GameSyncCoordinator *> coordinator_{ nullptr };
	std::atomic<NetworkTraversalManager *> traversal_manager_{ nullptr };
	// Voice from players without a stream, logged about once a second each.
	PeerWarnings peer_warnings_;
	ma_context context_{};
	// Copies of the records of the last enumeration: they stay valid when the
	// context is initialised again.
	std::vector<ma_device_info> capture_devices_;
	std::vector<ma_device_info> playback_devices_;
	int32_t default_capture_index_ = 0;
	int32_t default_playback_index_ = 0;
	// Owners of miniaudio's structures: each is uninitialised, then freed
	// (a device's uninitialisation returns once its callback has returned).
	struct DeviceDeleter {
		void operator()(ma_device *p_device) const;
	};
	struct WaveformDeleter {
		void operator()(ma_waveform *p_waveform) const;
	};
	using DevicePtr = std::unique_ptr<ma_device, DeviceDeleter>;

	// Opened, closed and read only on the main thread; their callbacks run
	// on the device threads between start and close.
	DevicePtr capture_device_;
	DevicePtr playback_device_;
	ma_device_id capture_device_id_{};
	ma_device_id playback_device_id_{};
	// Made and destroyed only while no playback callback can run.
	std::unique_ptr<ma_waveform, WaveformDeleter> sine_wave_;
	std::vector<std::string> capture_device_names_;
	std::vector<std::string> playback_device_names_;
	// Written on the main thread, read by the device threads.
	std::atomic<bool> context_initialised_{ false };
	std::atomic<bool> using_wave_form_{ false };
	std::atomic<bool> has_record_audio_permission_{ false };
	std::atomic<bool> process_capture_data_{ false };
	// Set on the main thread before a capture device starts, cleared by its
	// first callback on the capture thread.
	std::atomic<bool> capture_starting_{ false };
	// Counted on the capture thread (sent) and the coordinator's incoming
	// thread (received), read on the main thread.
	std::atomic<uint64_t> voice_packets_sent_{ 0 };
	std::atomic<uint64_t> voice_packets_received_{ 0 };

	bool initialise_wave_form();
	void release_wave_form();
	ma_device_config make_device_config(ma_device_type p_type, const ma_device_id *p_id);
	// The device of that id, initialised on the context and started; null,
	// with the failure logged, when either step fails.
	DevicePtr open_device(ma_device_type p_type, const ma_device_id *p_id);
	static std::optional<std::pair<int32_t, std::string>> first_default(const std::vector<ma_device_info> &p_records);

	// Whether a capture block is the silent period miniaudio primes its buffer with.
	static bool is_primed_silence(const void *p_input, ma_uint32 p_frames);
	static void write_callback(ma_device *p_device, void *p_output, const void *p_input, ma_uint32 p_frames);
	static void read_callback(ma_device *p_device, void *p_output, const void *p_input, ma_uint32 p_frames);

protected:
	static void _bind_methods();

public:
	static constexpr ma_uint32 CHANNELS = 1;
	// One 20 ms block at the processing's sample rate.
	static constexpr ma_uint32 PERIOD_FRAMES = FRAME_SIZE;
	static constexpr double TEST_TONE_AMPLITUDE = 0.2;
	static constexpr double TEST_TONE_FREQUENCY = 220.0;

	VoiceChat();
	~VoiceChat() override;

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
	// The coordinator's incoming thread.
	void unsafe_process_network_event(IncomingMessage &&p_message) override;
	// The capture thread.
	void unsafe_on_capture_voice_data(OpusData &&p_packet);
	// The packets sent and received so far, over the node's life.
	VoicePacketCounts get_voice_packet_counts() const;

	bool reinitialise();
	bool is_initialised() const;
	bool update_device_info();
	const std::vector<std::string> &get_capture_device_names() const { return capture_device_names_; }
	const std::vector<std::string> &get_playback_device_names() const { return playback_device_names_; }
	// The first record flagged default, as (index, name); the first record
	// when the audio system flags none; empty without records.
	std::optional<std::pair<int32_t, std::string>> get_default_capture_device() const;
	std::optional<std::pair<int32_t, std::string>> get_default_playback_device() const;
	bool has_capture_device(int p_index, const std::string &p_name) const;
	bool has_playback_device(int p_index, const std::string &p_name) const;
	bool start_capture_device(int p_index);
	bool start_playback_device(int p_index);
	VoiceChat &stop_capture_device();
	VoiceChat &stop_playback_device();
	VoiceChat &destroy_capture_device() { return stop_capture_device(); }
	VoiceChat &destroy_playback_device() { return stop_playback_device(); }
	VoiceChat &stop_all_devices();
	void set_process_capture_data(bool p_process) { process_capture_data_.store(p_process); }
	bool is_process_capture_data() const { return process_capture_data_.load(); }
	void set_is_using_wave_form(bool p_using) { using_wave_form_.store(p_using); }
	void set_has_record_audio_permission(bool p_has) { has_record_audio_permission_.store(p_has); }
	bool has_record_audio_permission() const { return has_record_audio_permission_.load(); }
};
