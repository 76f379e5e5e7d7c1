#pragma once

#include <miniaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv_test {

// A sound card for tests, as a miniaudio custom backend: devices with the
// names the test gives, capture devices that deliver the test's samples and
// playback devices that record what the callback wrote. miniaudio runs each
// started device on its own thread, which this backend paces at 48000 frames
// per second, period by period.
class FakeAudioBackend {
public:
	struct Device {
		std::string name;
		bool is_default = false;
	};
	// The next sample of a capture device, given the number of frames it has
	// delivered since it was opened. Called on the capture thread.
	using CaptureSource = std::function<int16_t(uint64_t)>;

	struct Options {
		std::vector<Device> capture;
		std::vector<Device> playback;
		// Results the backend answers with instead of succeeding; a failed
		// context initialisation does not reach miniaudio.
		ma_result context_init = MA_SUCCESS;
		ma_result enumeration = MA_SUCCESS;
		ma_result device_init = MA_SUCCESS;
		ma_result device_start = MA_SUCCESS;
	};

private:
	struct Stream {
		ma_device_type type = ma_device_type_playback;
		int index = 0;
		uint64_t frames = 0;
		std::chrono::steady_clock::time_point next;
	};

	Options options_;
	mutable std::mutex mutex_;
	std::condition_variable changed_;
	CaptureSource capture_source_;
	std::map<const ma_device *, Stream> streams_;
	// What every playback device was given, in order.
	std::vector<int16_t> played_;
	// Steady-clock times (ns) at which miniaudio handed each playback period
	// to this backend: one period after the callback that wrote it returned.
	std::vector<int64_t> played_period_times_;
	std::chrono::steady_clock::time_point capture_started_at_;
	int device_inits_ = 0;
	int context_inits_ = 0;
	int context_uninits_ = 0;
	std::vector<std::string> opened_;

	static FakeAudioBackend &of(ma_context *p_context);
	static ma_result on_context_init(ma_context *p_context, const ma_context_config *p_config,
			ma_backend_callbacks *p_callbacks);
	static ma_result on_context_uninit(ma_context *p_context);
	static ma_result on_enumerate(ma_context *p_context, ma_enum_devices_callback_proc p_callback, void *p_user_data);
	static ma_result on_get_device_info(ma_context *p_context, ma_device_type p_type, const ma_device_id *p_id,
			ma_device_info *r_info);
	static ma_result on_device_init(ma_device *p_device, const ma_device_config *p_config,
			ma_device_descriptor *p_playback, ma_device_descriptor *p_capture);
	static ma_result on_device_uninit(ma_device *p_device);
	static ma_result on_device_start(ma_device *p_device);
	static ma_result on_device_stop(ma_device *p_device);
	static ma_result on_device_read(ma_device *p_device, void *p_frames, ma_uint32 p_count, ma_uint32 *r_read);
	static ma_result on_device_write(ma_device *p_device, const void *p_frames, ma_uint32 p_count, ma_uint32 *r_written);

	bool fill_info(ma_device_type p_type, int p_index, ma_device_info &r_info) const;
	// Sleeps until the stream's next period is due, then advances it.
	void pace(const ma_device *p_device, ma_uint32 p_count, Stream *r_stream);

public:
	explicit FakeAudioBackend(Options p_options);
	// Installs this backend as the voice chat's context initialiser; the
	// destructor puts the default back.
	void install();
	~FakeAudioBackend();
	FakeAudioBackend(const FakeAudioBackend &) = delete;
	FakeAudioBackend &operator=(const FakeAudioBackend &) = delete;

	// Initialises a context on this backend (what install() hands over).
	ma_result initialise_context(ma_context *p_context);

	void set_capture_source(CaptureSource p_source);
	std::vector<int16_t> played() const;
	std::vector<int64_t> played_period_times() const;
	void clear_played();
	// Waits (bounded) until at least p_count samples were played.
	bool wait_played(size_t p_count, std::chrono::milliseconds p_timeout = std::chrono::seconds(5));
	int device_inits() const;
	int context_inits() const;
	// When the last capture device started (steady clock, ns): its frame f
	// was spoken f / 48000 s later and delivered at the end of its period.
	int64_t capture_started_at() const;
	int context_uninits() const;
	// Devices initialised and not yet uninitialised.
	size_t open_devices() const;
	// Changes an answer for what follows (main thread, no device running).
	void set_enumeration_result(ma_result p_result);
	void set_context_init_result(ma_result p_result);
	// The names of the devices opened, in order.
	std::vector<std::string> opened() const;
};

// A sine tone of the given frequency and peak amplitude at 48000 Hz.
FakeAudioBackend::CaptureSource tone(double p_frequency, double p_amplitude);

// Measurements of a stretch of 48 kHz samples.
double root_mean_square(const std::vector<int16_t> &p_samples, size_t p_begin, size_t p_end);
// The strongest frequency of the stretch between 50 and 4000 Hz, to 5 Hz.
double dominant_frequency(const std::vector<int16_t> &p_samples, size_t p_begin, size_t p_end);

} // namespace qv_test
