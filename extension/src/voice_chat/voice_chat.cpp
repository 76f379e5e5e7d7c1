/*
 * Connects the sound devices and the game's network to the voice processing it inherits. Entering
 * the tree finds the coordinator and the traversal manager, creates the miniaudio context and
 * installs the callback that hands encoded packets to the coordinator. Voice messages come back as
 * observed events and are queued for the playback callback to mix. The calls have an order: a
 * context first, then update_device_info to fill the device lists, then the start methods, whose
 * indices refer to those lists. Devices run callbacks on miniaudio's threads with a pointer to
 * this node, so they are closed before the context, the test tone or the queues are released.
 */
#include "voice_chat/voice_chat.hpp"

#include "autoload/game_sync_coordinator.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "multiplayer/game_events.hpp"
#include "util/gd_util.hpp"
#include "voice_chat/audio_context_initialiser.hpp"
#include "voice_chat/audio_result.hpp"
#include "util/autoload_paths.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace {

using autoload_paths::COORDINATOR_PATH;
using autoload_paths::TRAVERSAL_MANAGER_PATH;

std::string name_of(ma_result p_result) {
	return EnumUtil::to_string(p_result);
}

} // namespace

void VoiceChat::_bind_methods() {}

VoiceChat::VoiceChat() = default;

VoiceChat::~VoiceChat() {
	// A node freed without leaving the tree still owns what _exit_tree
	// releases; no callback may run once the manager part is gone.
	capture_device_.reset();
	playback_device_.reset();
	// After a normal _exit_tree the flag is already false, so the context is not released twice.
	if (context_initialised_.exchange(false)) {
		ma_context_uninit(&context_);
	}
	release_wave_form();
	capture_device_names_.clear();
	playback_device_names_.clear();
}

void VoiceChat::_enter_tree() {
	auto *coordinator = get_node<GameSyncCoordinator>(COORDINATOR_PATH);
	// Stored before the observer is registered: a voice message that arrived while this was null
	// would be dropped as coming from a stranger.
	traversal_manager_.store(get_node<NetworkTraversalManager>(TRAVERSAL_MANAGER_PATH));
	if (coordinator != nullptr) {
		coordinator->register_observer(this);
	}
	coordinator_.store(coordinator);
	// The callback goes in while no device is open, so no capture can be reading it. If the
	// context or the codec failed, the node stays in the tree, but both start methods refuse to
	// run.
	if (reinitialise() && has_opus_codecs()) {
		set_network_callback([this](OpusData &&p_packet) { unsafe_on_capture_voice_data(std::move(p_packet)); });
	}
}

// Nothing here works per frame: device callbacks and network events drive it all.
void VoiceChat::_ready() {
	set_process(false);
	set_process_input(false);
	set_physics_process(false);
	set_process_unhandled_input(false);
}

// The devices go first because closing one waits for its callback to finish; only then may clear()
// empty the queues those callbacks use without a lock. The context follows, since the devices ran
// on it, and then the tone, which the playback callback reads.
void VoiceChat::_exit_tree() {
	using_wave_form_.store(false);
	capture_device_.reset();
	playback_device_.reset();
	reset_activity_levels();
	clear();
	if (context_initialised_.load()) {
		if (const ma_result result = ma_context_uninit(&context_); result != MA_SUCCESS) {
			SPDLOG_ERROR("Failed to uninitialise miniaudio context. Error code: {}", name_of(result));
		}
		context_initialised_.store(false);
	}
	release_wave_form();
	// The pointer is emptied before unregistering, so a second call finds null and does not
	// unregister again.
	if (GameSyncCoordinator *coordinator = coordinator_.exchange(nullptr); coordinator != nullptr) {
		coordinator->unregister_observer(this);
	}
	traversal_manager_.store(nullptr);
}

std::unordered_set<flatice::GAME_MESSAGE_TYPE> VoiceChat::get_observed_events() const {
	return { flatice::GAME_MESSAGE_TYPE_VOICE_MESSAGE };
}

// A message of another type or without a data field ends here quietly. An empty data field is
// passed on, and play_network drops it with a warning.
void VoiceChat::unsafe_process_network_event(IncomingMessage &&p_message) {
	const flatice::GameMessage *message = p_message.get_message();
	const flatice::VoiceMessage *voice = message != nullptr ? message->message_as_VOICE_MESSAGE() : nullptr;
	const flatbuffers::Vector<uint8_t> *bytes = voice != nullptr ? voice->data() : nullptr;
	if (bytes == nullptr) {
		return;
	}
	// Every voice heard stays in the voice table until clear(): only the
	// players the traversal manager has a stream to are heard.
	const int64_t player_id = p_message.get_player_id();
	const NetworkTraversalManager *manager = traversal_manager_.load();
	if (manager == nullptr || !manager->get_stream_id(player_id).has_value()) {
		QV_PEER_WARN(peer_warnings_, player_id, "voice from a stranger",
				"Dropped a voice message from player {}, who is not in the session", player_id);
		return;
	}
	// Counts what is handed to the decoder, so a packet that then fails to decode is included.
	voice_packets_received_.fetch_add(1, std::memory_order_relaxed);
	play_network(player_id, bytes->data(), bytes->size());
}

// Called from process_capture_data, on the thread of whichever device callback supplied the
// samples. After _exit_tree the coordinator is null, and the packet is neither counted nor sent.
void VoiceChat::unsafe_on_capture_voice_data(OpusData &&p_packet) {
	// To the coordinator's outgoing thread, which sends and then frees it.
	if (GameSyncCoordinator *coordinator = coordinator_.load(); coordinator != nullptr) {
		voice_packets_sent_.fetch_add(1, std::memory_order_relaxed);
		coordinator->send_voice_message(std::make_unique<game_events::VoiceMessageEvent>(std::move(p_packet)));
	}
}

// The two counters are read one after the other, so the pair may straddle a packet that arrives in
// between.
VoicePacketCounts VoiceChat::get_voice_packet_counts() const {
	return { voice_packets_sent_.load(std::memory_order_relaxed), voice_packets_received_.load(std::memory_order_relaxed) };
}

// Creates the context, or replaces a live one. Devices that were open are closed and not reopened,
// so the caller must start them again. On failure no context is left and the flag is false, so the
// start methods refuse until a later call succeeds.
bool VoiceChat::reinitialise() {
	const bool again = context_initialised_.load();
	const char *prefix = again ? "re-" : "";
	if (again) {
		// The devices run on the old context, which goes first. The records
		// of the last enumeration are copies and stay in use.
		capture_device_.reset();
		playback_device_.reset();
		// Cleared before the release, so that nobody who checks the flag uses a context that is
		// being taken down.
		context_initialised_.store(false);
		if (const ma_result result = ma_context_uninit(&context_); result != MA_SUCCESS) {
			SPDLOG_ERROR("Failed to uninitialise miniaudio context. Error code: {}", name_of(result));
		}
	}
	const ma_result result = initialise_audio_context(&context_);
	if (result == MA_SUCCESS && initialise_wave_form()) {
		SPDLOG_INFO("Successfully {}initialised miniaudio context.", prefix);
		context_initialised_.store(true);
		return true;
	}
	// The context came up but the test tone did not: it is undone here, as the flag stays false
	// and nothing else would release it.
	if (result == MA_SUCCESS) {
		ma_context_uninit(&context_);
	}
	SPDLOG_ERROR("Failed to {}initialise miniaudio context. Error code: {}", prefix, name_of(result));
	context_initialised_.store(false);
	return false;
}

// The tone does not depend on the context, so one made earlier is kept when the context is
// replaced.
bool VoiceChat::initialise_wave_form() {
	if (sine_wave_ != nullptr) {
		return true;
	}
	auto wave = std::make_unique<ma_waveform>();
	const ma_waveform_config config = ma_waveform_config_init(
			ma_format_s16, CHANNELS, static_cast<ma_uint32>(SAMPLE_RATE), ma_waveform_type_sine, TEST_TONE_AMPLITUDE, TEST_TONE_FREQUENCY);
	if (const ma_result result = ma_waveform_init(&config, wave.get()); result != MA_SUCCESS) {
		SPDLOG_ERROR("Failed to initialise sine wave. Error code: {}", name_of(result));
		return false;
	}
	// Only now does the deleter that calls ma_waveform_uninit take over; a wave that failed to
	// initialise is simply freed.
	sine_wave_.reset(wave.release());
	return true;
}

void VoiceChat::release_wave_form() {
	sine_wave_.reset();
}

bool VoiceChat::is_initialised() const {
	return context_initialised_.load() && has_opus_codecs();
}

// Refreshes both lists together. If the enumeration fails, the earlier lists and names stay as
// they were. Success may renumber the devices, so indices obtained before it should be checked
// again by name.
bool VoiceChat::update_device_info() {
	if (!is_initialised()) {
		SPDLOG_ERROR("Cannot update device info as the audio system context has not been initialised.");
		return false;
	}
	ma_device_info *playback = nullptr;
	ma_uint32 playback_count = 0;
	ma_device_info *capture = nullptr;
	ma_uint32 capture_count = 0;
	if (const ma_result result = ma_context_get_devices(&context_, &playback, &playback_count, &capture, &capture_count);
			result != MA_SUCCESS) {
		SPDLOG_ERROR("Failed to get audio devices. Error code: {}", name_of(result));
		return false;
	}
	SPDLOG_INFO("Found {} capture devices and {} playback devices.", capture_count, playback_count);
	// The context owns these records until its next enumeration or its end.
	const auto take = [](const ma_device_info *p_records, ma_uint32 p_count, std::vector<ma_device_info> &r_copies,
							  std::vector<std::string> &r_names, int32_t &r_default) {
		r_copies.assign(p_records, p_records + p_count);
		r_names.clear();
		for (ma_uint32 i = 0; i < p_count; ++i) {
			r_names.emplace_back(p_records[i].name);
			// Without a flagged record the default index keeps its earlier value, which may not
			// fit the new list, so start_playback_device checks it before use.
			if (p_records[i].isDefault) {
				r_default = static_cast<int32_t>(i);
			}
		}
	};
	take(capture, capture_count, capture_devices_, capture_device_names_, default_capture_index_);
	take(playback, playback_count, playback_devices_, playback_device_names_, default_playback_index_);
	return true;
}

// Returns the index with the name, and nothing if the list is empty, as it is before the first
// update_device_info.
std::optional<std::pair<int32_t, std::string>> VoiceChat::first_default(const std::vector<ma_device_info> &p_records) {
	for (size_t i = 0; i < p_records.size(); ++i) {
		if (p_records[i].isDefault) {
			return std::make_pair(static_cast<int32_t>(i), std::string(p_records[i].name));
		}
	}
	// Some audio systems flag no record: the first one stands in.
	if (!p_records.empty()) {
		return std::make_pair(0, std::string(p_records.front().name));
	}
	return std::nullopt;
}

std::optional<std::pair<int32_t, std::string>> VoiceChat::get_default_capture_device() const {
	return first_default(capture_devices_);
}

std::optional<std::pair<int32_t, std::string>> VoiceChat::get_default_playback_device() const {
	return first_default(playback_devices_);
}

// Checks the name as well as the index, because an index shifts when devices come and go. If
// device 0 is unplugged, a headset remembered as index 1 moves to 0, and the old pair no longer
// matches.
bool VoiceChat::has_capture_device(int p_index, const std::string &p_name) const {
	return p_index >= 0 && static_cast<size_t>(p_index) < capture_devices_.size() &&
			p_name == capture_devices_[static_cast<size_t>(p_index)].name;
}

bool VoiceChat::has_playback_device(int p_index, const std::string &p_name) const {
	return p_index >= 0 && static_cast<size_t>(p_index) < playback_devices_.size() &&
			p_name == playback_devices_[static_cast<size_t>(p_index)].name;
}

// Both directions use the same 16-bit format, channel count and rate as the voice processing, and
// miniaudio converts if the hardware differs. Only the half that matches the type is filled in.
ma_device_config VoiceChat::make_device_config(ma_device_type p_type, const ma_device_id *p_id) {
	ma_device_config config = ma_device_config_init(p_type);
	if (p_type == ma_device_type_capture) {
		config.capture.pDeviceID = p_id;
		config.capture.format = ma_format_s16;
		config.capture.channels = CHANNELS;
		config.dataCallback = &VoiceChat::write_callback;
	} else {
		config.playback.pDeviceID = p_id;
		config.playback.format = ma_format_s16;
		config.playback.channels = CHANNELS;
		config.dataCallback = &VoiceChat::read_callback;
	}
	config.sampleRate = static_cast<ma_uint32>(SAMPLE_RATE);
	// is_primed_silence compares against this same length, so the two must change together.
	config.periodSizeInFrames = PERIOD_FRAMES;
	config.pUserData = this;
	return config;
}

// Uninitialising stops the device and waits for its thread, so once reset() returns no callback is
// running. For the same reason a device must not be reset from inside its own callback.
void VoiceChat::DeviceDeleter::operator()(ma_device *p_device) const {
	ma_device_uninit(p_device);
	delete p_device;
}

void VoiceChat::WaveformDeleter::operator()(ma_waveform *p_waveform) const {
	ma_waveform_uninit(p_waveform);
	delete p_waveform;
}

VoiceChat::DevicePtr VoiceChat::open_device(ma_device_type p_type, const ma_device_id *p_id) {
	const char *kind = p_type == ma_device_type_capture ? "capture" : "playback";
	const ma_device_config config = make_device_config(p_type, p_id);
	// On the heap, because a ma_device must not move once it is initialised. Until that succeeds
	// the plain pointer only frees the memory.
	auto device = std::make_unique<ma_device>();
	if (const ma_result result = ma_device_init(&context_, &config, device.get()); result != MA_SUCCESS) {
		SPDLOG_ERROR("Failed to initialise {} device. Error code: {}", kind, name_of(result));
		return nullptr;
	}
	// From here on the device needs uninitialising, so a failed start below also goes through
	// DeviceDeleter.
	DevicePtr opened(device.release());
	if (const ma_result result = ma_device_start(opened.get()); result != MA_SUCCESS) {
		SPDLOG_ERROR("Failed to start {} device. Error code: {}", kind, name_of(result));
		return nullptr;
	}
	return opened;
}

// Starting the device that is already running succeeds and changes nothing; another device
// replaces it. An invalid index is an error here, without the fallback to a default that playback
// has.
bool VoiceChat::start_capture_device(int p_index) {
	if (!context_initialised_.load()) {
		SPDLOG_ERROR("Cannot start capture device as the audio system context has not been initialised.");
		return false;
	}
	if (!has_opus_codecs()) {
		SPDLOG_ERROR("Opus codecs have not been initialised successfully.");
		return false;
	}
	if (p_index < 0 || static_cast<size_t>(p_index) >= capture_devices_.size()) {
		SPDLOG_ERROR("Invalid capture device index: {}. Capture device count: {}", p_index, capture_devices_.size());
		return false;
	}
	const ma_device_info &record = capture_devices_[static_cast<size_t>(p_index)];
	// Compared by device id rather than index, since the same device may have another index after
	// a new enumeration.
	if (capture_device_ != nullptr && ma_device_id_equal(&capture_device_id_, &record.id)) {
		SPDLOG_WARN("Capture device is already running.");
		return true;
	}
	// Closed before capture_starting_ is set, or a last callback of the old device could use up
	// the flag meant for the new one.
	capture_device_.reset();
	capture_device_id_ = record.id;
	// Before the start: the device's first callback clears it.
	capture_starting_.store(true);
	capture_device_ = open_device(ma_device_type_capture, &capture_device_id_);
	if (capture_device_ == nullptr) {
		// The old device is gone and the new one did not open, so its last level would otherwise
		// stay on show.
		reset_activity_levels();
		return false;
	}
	SPDLOG_INFO("Successfully started capture device: {}", record.name);
	return true;
}

// An index outside the list, such as -1, falls back to the default device, and only an invalid
// default makes the call fail. As with capture, asking for the running device leaves it alone.
bool VoiceChat::start_playback_device(int p_index) {
	if (!context_initialised_.load()) {
		SPDLOG_ERROR("Cannot start playback device as the audio system context has not been initialised.");
		return false;
	}
	if (!has_opus_codecs()) {
		SPDLOG_ERROR("Opus codecs have not been initialised successfully.");
		return false;
	}
	const auto valid = [this](int p_candidate) {
		return p_candidate >= 0 && static_cast<size_t>(p_candidate) < playback_devices_.size();
	};
	int index = p_index;
	if (!valid(index)) {
		SPDLOG_WARN("Invalid playback device index: {}. Reverting to default: {}", index, default_playback_index_);
		index = default_playback_index_;
		if (!valid(index)) {
			SPDLOG_ERROR("Invalid default playback device index: {}", index);
			return false;
		}
	}
	const ma_device_info &record = playback_devices_[static_cast<size_t>(index)];
	if (playback_device_ != nullptr && ma_device_id_equal(&playback_device_id_, &record.id)) {
		SPDLOG_WARN("Playback device is already running.");
		return true;
	}
	playback_device_.reset();
	playback_device_id_ = record.id;
	playback_device_ = open_device(ma_device_type_playback, &playback_device_id_);
	if (playback_device_ == nullptr) {
		return false;
	}
	SPDLOG_INFO("Successfully started playback device: {}", record.name);
	return true;
}

// Leaves the queues alone: samples short of a full frame stay and head the next capture.
// stop_all_devices also empties them.
VoiceChat &VoiceChat::stop_capture_device() {
	capture_device_.reset();
	return *this;
}

VoiceChat &VoiceChat::stop_playback_device() {
	playback_device_.reset();
	return *this;
}

VoiceChat &VoiceChat::stop_all_devices() {
	using_wave_form_.store(false);
	capture_device_.reset();
	playback_device_.reset();
	reset_activity_levels();
	clear();
	return *this;
}

// True only for a block of exactly one period in which every sample is zero. A null buffer is not
// counted as silence; write_callback deals with it separately.
bool VoiceChat::is_primed_silence(const void *p_input, ma_uint32 p_frames) {
	if (p_input == nullptr || p_frames != PERIOD_FRAMES) {
		return false;
	}
	const auto *samples = static_cast<const int16_t *>(p_input);
	return std::all_of(samples, samples + p_frames * CHANNELS, [](int16_t p_sample) { return p_sample == 0; });
}

// The starting flag is cleared by the first callback whatever it holds, so a later silent period
// is passed on like any other.
void VoiceChat::write_callback(ma_device *p_device, void *, const void *p_input, ma_uint32 p_frames) {
	auto *self = static_cast<VoiceChat *>(p_device->pUserData);
	// With one-period callbacks miniaudio starts its capture buffer full of
	// silence and hands it over at once, ahead of the first real period. Sent
	// on, that block would sit in every listener's queue for the whole game,
	// a period of delay that never drains. It holds no sound, so it is dropped.
	if (self->capture_starting_.exchange(false) && is_primed_silence(p_input, p_frames)) {
		return;
	}
	// With process_capture_data_ off the device keeps running and its samples are dropped here, so
	// capture can resume without reopening it.
	if (self->process_capture_data_.load() && p_input != nullptr) {
		self->process_capture_data(static_cast<const int16_t *>(p_input), p_frames);
	}
}

void VoiceChat::read_callback(ma_device *p_device, void *p_output, const void *, ma_uint32 p_frames) {
	auto *self = static_cast<VoiceChat *>(p_device->pUserData);
	// The tone takes the microphone's path through boost, mode and encoder, but is produced by the
	// playback callback, so it needs a running playback device.
	if (self->using_wave_form_.load() && self->sine_wave_ != nullptr) {
		// Callbacks are one period long; a longer one is read in periods, so
		// nothing is allocated here.
		std::array<int16_t, PERIOD_FRAMES> tone{};
		for (ma_uint32 done = 0; done < p_frames;) {
			// For a request of two and a half periods the counts are one period, one period and a
			// half.
			const ma_uint32 count = std::min<ma_uint32>(PERIOD_FRAMES, p_frames - done);
			// Cleared on each pass, so a short read leaves silence rather than part of the
			// previous period.
			std::fill(tone.begin(), tone.end(), int16_t{ 0 });
			ma_waveform_read_pcm_frames(self->sine_wave_.get(), tone.data(), count, nullptr);
			self->process_capture_data(tone.data(), count);
			done += count;
		}
	}
	// Runs after the tone, so in a loopback mode the frames just queued can be heard in this same
	// callback. The mixer adds to the buffer, which miniaudio fills with silence beforehand by
	// default.
	self->process_playback_data(static_cast<int16_t *>(p_output), p_frames);
}
