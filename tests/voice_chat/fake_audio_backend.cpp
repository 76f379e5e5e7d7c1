/*
 * Answers miniaudio's custom-backend callbacks with devices that exist as entries in lists, so
 * audio code runs through miniaudio's own context and device handling without hardware.
 * initialise_context() stores this object as the context's user data, and the static callbacks
 * find it again through of(). Opening a device adds a stream, starting it sets its clock, and
 * miniaudio's thread then calls on_device_read or on_device_write, both timed by pace(). One mutex
 * guards what those threads share with the test; it is released before sleeping and before calling
 * the test's source. The backend must outlive the contexts it initialised.
 */
#include "fake_audio_backend.hpp"

#include "voice_chat/audio_context_initialiser.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

namespace qv_test {

namespace {

// Shared by the reported format, the pacing, the tone generator and the frequency measurement.
// They must agree, or a generated 440 Hz tone would be measured at another frequency.
constexpr ma_uint32 RATE = 48000;

} // namespace

FakeAudioBackend::FakeAudioBackend(Options p_options) :
		options_(std::move(p_options)) {}

FakeAudioBackend::~FakeAudioBackend() {
	// The installed function holds a bare pointer to this object, so it has to go before the
	// object does.
	set_audio_context_initialiser({});
}

void FakeAudioBackend::install() {
	// Captures the address of this object. With several backends in turn, install the new one
	// after the old one is destroyed, because that destructor clears whatever initialiser is set.
	set_audio_context_initialiser([this](ma_context *p_context) { return initialise_context(p_context); });
}

ma_result FakeAudioBackend::initialise_context(ma_context *p_context) {
	{
		// miniaudio answers a backend that fails to start with MA_NO_BACKEND;
		// this stands for a failure of the whole initialisation.
		std::lock_guard lock(mutex_);
		// The lock covers just this check. ma_context_init below calls on_context_init on the same
		// thread, which takes the same non-recursive mutex and would deadlock if it were still
		// held here.
		if (options_.context_init != MA_SUCCESS) {
			return options_.context_init;
		}
	}
	ma_context_config config = ma_context_config_init();
	// miniaudio copies this pointer into the context before it calls on_context_init, which
	// already depends on it through of().
	config.pUserData = this;
	config.custom.onContextInit = &FakeAudioBackend::on_context_init;
	// The custom backend is the sole candidate, so miniaudio cannot fall back to a real sound
	// system of the machine.
	const ma_backend backends[] = { ma_backend_custom };
	return ma_context_init(backends, 1, &config, p_context);
}

FakeAudioBackend &FakeAudioBackend::of(ma_context *p_context) {
	// Valid just for contexts made by initialise_context(), since the cast trusts the user data to
	// be a FakeAudioBackend.
	return *static_cast<FakeAudioBackend *>(p_context->pUserData);
}

ma_result FakeAudioBackend::on_context_init(ma_context *p_context, const ma_context_config *, ma_backend_callbacks *p_callbacks) {
	FakeAudioBackend &self = of(p_context);
	std::lock_guard lock(self.mutex_);
	// Counts contexts that got as far as miniaudio; a failure set through options_.context_init
	// returns earlier and is not counted.
	++self.context_inits_;
	p_callbacks->onContextInit = &FakeAudioBackend::on_context_init;
	p_callbacks->onContextUninit = &FakeAudioBackend::on_context_uninit;
	p_callbacks->onContextEnumerateDevices = &FakeAudioBackend::on_enumerate;
	p_callbacks->onContextGetDeviceInfo = &FakeAudioBackend::on_get_device_info;
	p_callbacks->onDeviceInit = &FakeAudioBackend::on_device_init;
	p_callbacks->onDeviceUninit = &FakeAudioBackend::on_device_uninit;
	p_callbacks->onDeviceStart = &FakeAudioBackend::on_device_start;
	p_callbacks->onDeviceStop = &FakeAudioBackend::on_device_stop;
	// With read and write callbacks and no data loop of its own, the backend leaves the loop to
	// miniaudio, which calls these two on the device's thread and expects them to block for the
	// duration of the audio.
	p_callbacks->onDeviceRead = &FakeAudioBackend::on_device_read;
	p_callbacks->onDeviceWrite = &FakeAudioBackend::on_device_write;
	return MA_SUCCESS;
}

ma_result FakeAudioBackend::on_context_uninit(ma_context *p_context) {
	FakeAudioBackend &self = of(p_context);
	std::lock_guard lock(self.mutex_);
	++self.context_uninits_;
	return MA_SUCCESS;
}

// Describes the device at p_index, or returns false when the index is outside the list, which is
// also how on_enumerate finds the end. It takes no lock, because on_device_init calls it with the
// mutex held; the device lists stay as the constructor got them.
bool FakeAudioBackend::fill_info(ma_device_type p_type, int p_index, ma_device_info &r_info) const {
	const std::vector<Device> &devices = p_type == ma_device_type_capture ? options_.capture : options_.playback;
	if (p_index < 0 || static_cast<size_t>(p_index) >= devices.size()) {
		return false;
	}
	// Zeroing first also supplies the terminator for the name, as the copy below leaves the last
	// byte untouched when a name is too long.
	r_info = ma_device_info{};
	// Capture and playback identifiers differ, as a real card's do.
	r_info.id.custom.i = (p_type == ma_device_type_capture ? 1000 : 2000) + p_index;
	std::strncpy(r_info.name, devices[static_cast<size_t>(p_index)].name.c_str(), sizeof(r_info.name) - 1);
	r_info.isDefault = devices[static_cast<size_t>(p_index)].is_default ? MA_TRUE : MA_FALSE;
	r_info.nativeDataFormatCount = 1;
	// One native format: 16-bit mono at RATE. The read and write callbacks count on mono, treating
	// a frame as one sample.
	r_info.nativeDataFormats[0] = { ma_format_s16, 1, RATE, 0 };
	return true;
}

ma_result FakeAudioBackend::on_enumerate(ma_context *p_context, ma_enum_devices_callback_proc p_callback, void *p_user_data) {
	const FakeAudioBackend &self = of(p_context);
	{
		// Held just to read the configured result, so p_callback runs without the mutex.
		std::lock_guard lock(self.mutex_);
		if (self.options_.enumeration != MA_SUCCESS) {
			return self.options_.enumeration;
		}
	}
	for (const ma_device_type type : { ma_device_type_playback, ma_device_type_capture }) {
		ma_device_info info;
		for (int i = 0; self.fill_info(type, i, info); ++i) {
			// A false answer from the callback asks to stop early, which is not an error.
			if (!p_callback(p_context, type, &info, p_user_data)) {
				return MA_SUCCESS;
			}
		}
	}
	return MA_SUCCESS;
}

ma_result FakeAudioBackend::on_get_device_info(ma_context *p_context, ma_device_type p_type, const ma_device_id *p_id,
		ma_device_info *r_info) {
	const int base = p_type == ma_device_type_capture ? 1000 : 2000;
	// Undoes the numbering of fill_info: capture identifier 1002 gives index 2. A null identifier
	// means the first device, whichever one is flagged as default. A playback identifier such as
	// 2000 asked for as capture gives index 1000, which fill_info rejects for a short list.
	const int index = p_id == nullptr ? 0 : p_id->custom.i - base;
	return of(p_context).fill_info(p_type, index, *r_info) ? MA_SUCCESS : MA_NO_DEVICE;
}

ma_result FakeAudioBackend::on_device_init(ma_device *p_device, const ma_device_config *p_config,
		ma_device_descriptor *p_playback, ma_device_descriptor *p_capture) {
	FakeAudioBackend &self = of(p_device->pContext);
	// Duplex and loopback devices are refused before anything is counted, since a stream here has
	// one direction.
	if (p_config->deviceType != ma_device_type_capture && p_config->deviceType != ma_device_type_playback) {
		return MA_DEVICE_TYPE_NOT_SUPPORTED;
	}
	const bool capture = p_config->deviceType == ma_device_type_capture;
	ma_device_descriptor *descriptor = capture ? p_capture : p_playback;
	const int base = capture ? 1000 : 2000;
	const int index = descriptor->pDeviceID == nullptr ? 0 : descriptor->pDeviceID->custom.i - base;
	ma_device_info info;
	std::lock_guard lock(self.mutex_);
	// Counts attempts, including those that fail below, whereas opened_ and streams_ record
	// successes.
	++self.device_inits_;
	if (self.options_.device_init != MA_SUCCESS) {
		return self.options_.device_init;
	}
	if (!self.fill_info(p_config->deviceType, index, info)) {
		return MA_NO_DEVICE;
	}
	// The descriptor goes back to miniaudio with the format the device really uses; miniaudio
	// converts between it and the format the client asked for.
	descriptor->format = ma_format_s16;
	descriptor->channels = 1;
	descriptor->sampleRate = RATE;
	// A requested period size is kept. Otherwise a period is 960 frames, which is 20 ms at 48000
	// frames per second.
	descriptor->periodSizeInFrames = descriptor->periodSizeInFrames != 0 ? descriptor->periodSizeInFrames : 960;
	descriptor->periodCount = 1;
	self.streams_[p_device] = Stream{ p_config->deviceType, index, 0, {} };
	self.opened_.push_back(info.name);
	return MA_SUCCESS;
}

ma_result FakeAudioBackend::on_device_uninit(ma_device *p_device) {
	FakeAudioBackend &self = of(p_device->pContext);
	std::lock_guard lock(self.mutex_);
	// Keeps open_devices() to the streams still open. The name stays in opened_, which is a
	// history.
	self.streams_.erase(p_device);
	return MA_SUCCESS;
}

ma_result FakeAudioBackend::on_device_start(ma_device *p_device) {
	FakeAudioBackend &self = of(p_device->pContext);
	std::lock_guard lock(self.mutex_);
	// On failure the stream stays in the map until miniaudio uninitialises the device, so a device
	// left open after a failed start shows up in open_devices().
	if (self.options_.device_start != MA_SUCCESS) {
		return self.options_.device_start;
	}
	// The schedule starts now, while the frame count is left alone: a device stopped and started
	// again continues its source where it left off.
	self.streams_[p_device].next = std::chrono::steady_clock::now();
	if (self.streams_[p_device].type == ma_device_type_capture) {
		self.capture_started_at_ = self.streams_[p_device].next;
	}
	return MA_SUCCESS;
}

ma_result FakeAudioBackend::on_device_stop(ma_device *) {
	// Nothing to halt, because frames move just when miniaudio's thread calls read or write.
	return MA_SUCCESS;
}

// Books the next period of the stream under the lock, then sleeps without it so that other threads
// can still query the backend. For a start at time T and periods of 960 frames, capture calls
// return at T + 20 ms and T + 40 ms, playback calls at T and T + 20 ms.
void FakeAudioBackend::pace(const ma_device *p_device, ma_uint32 p_count, Stream *r_stream) {
	std::chrono::steady_clock::time_point due;
	{
		std::lock_guard lock(mutex_);
		Stream &stream = streams_[p_device];
		// A capture period is delivered once it has been recorded; a
		// playback period is taken when it is due to start playing.
		const auto length = std::chrono::nanoseconds(static_cast<int64_t>(p_count) * 1'000'000'000 / RATE);
		due = stream.type == ma_device_type_capture ? stream.next + length : stream.next;
		// Advances from the planned time and not from the clock, so small delays do not add up. A
		// late thread finds its due time already past and catches up without sleeping.
		stream.next += length;
		*r_stream = stream;
		// Done after the copy to r_stream, so the caller sees the number of the first frame of
		// this period.
		stream.frames += p_count;
	}
	std::this_thread::sleep_until(due);
}

ma_result FakeAudioBackend::on_device_read(ma_device *p_device, void *p_frames, ma_uint32 p_count, ma_uint32 *r_read) {
	FakeAudioBackend &self = of(p_device->pContext);
	Stream stream;
	self.pace(p_device, p_count, &stream);
	auto *samples = static_cast<int16_t *>(p_frames);
	CaptureSource source;
	{
		std::lock_guard lock(self.mutex_);
		// Copied so that the source runs without the lock and can be replaced meanwhile. A source
		// that keeps state must share it, for instance through a shared pointer, because changes
		// to values inside this copy are lost after the period.
		source = self.capture_source_;
	}
	for (ma_uint32 i = 0; i < p_count; ++i) {
		// Without a source the microphone delivers silence.
		samples[i] = source ? source(stream.frames + i) : int16_t{ 0 };
	}
	*r_read = p_count;
	return MA_SUCCESS;
}

ma_result FakeAudioBackend::on_device_write(ma_device *p_device, const void *p_frames, ma_uint32 p_count, ma_uint32 *r_written) {
	FakeAudioBackend &self = of(p_device->pContext);
	const auto *samples = static_cast<const int16_t *>(p_frames);
	{
		// miniaudio hands over a period now. With callbacks of exactly one
		// period it keeps one period in its own buffer, filled as soon as the
		// last one was handed over: the callback that wrote these returned
		// one period earlier (at the first period, just before).
		std::lock_guard lock(self.mutex_);
		// Taken before pace() sleeps, so it is the time of the hand-over and not of the end of the
		// wait.
		self.played_period_times_.push_back(
				std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
						.count());
		self.played_.insert(self.played_.end(), samples, samples + p_count);
	}
	Stream stream;
	self.pace(p_device, p_count, &stream);
	// Comes after the sleep, so a waiting test may wake up to a period later than the samples were
	// stored.
	self.changed_.notify_all();
	*r_written = p_count;
	return MA_SUCCESS;
}

void FakeAudioBackend::set_capture_source(CaptureSource p_source) {
	std::lock_guard lock(mutex_);
	capture_source_ = std::move(p_source);
}

std::vector<int16_t> FakeAudioBackend::played() const {
	std::lock_guard lock(mutex_);
	return played_;
}

std::vector<int64_t> FakeAudioBackend::played_period_times() const {
	std::lock_guard lock(mutex_);
	return played_period_times_;
}

void FakeAudioBackend::clear_played() {
	std::lock_guard lock(mutex_);
	played_.clear();
	played_period_times_.clear();
}

bool FakeAudioBackend::wait_played(size_t p_count, std::chrono::milliseconds p_timeout) {
	std::unique_lock lock(mutex_);
	// The condition is checked before waiting and again at the timeout, so samples already there
	// return at once. The count runs from the last clear_played().
	return changed_.wait_for(lock, p_timeout, [&] { return played_.size() >= p_count; });
}

int FakeAudioBackend::device_inits() const {
	std::lock_guard lock(mutex_);
	return device_inits_;
}

int FakeAudioBackend::context_inits() const {
	std::lock_guard lock(mutex_);
	return context_inits_;
}

int FakeAudioBackend::context_uninits() const {
	std::lock_guard lock(mutex_);
	return context_uninits_;
}

int64_t FakeAudioBackend::capture_started_at() const {
	std::lock_guard lock(mutex_);
	return std::chrono::duration_cast<std::chrono::nanoseconds>(capture_started_at_.time_since_epoch()).count();
}

size_t FakeAudioBackend::open_devices() const {
	std::lock_guard lock(mutex_);
	return streams_.size();
}

void FakeAudioBackend::set_enumeration_result(ma_result p_result) {
	std::lock_guard lock(mutex_);
	options_.enumeration = p_result;
}

void FakeAudioBackend::set_context_init_result(ma_result p_result) {
	std::lock_guard lock(mutex_);
	options_.context_init = p_result;
}

std::vector<std::string> FakeAudioBackend::opened() const {
	std::lock_guard lock(mutex_);
	return opened_;
}

FakeAudioBackend::CaptureSource tone(double p_frequency, double p_amplitude) {
	return [p_frequency, p_amplitude](uint64_t p_frame) {
		const double t = static_cast<double>(p_frame) / RATE;
		// Rounds to the nearest integer. At 12000 Hz and amplitude 10000, frames 0 to 3 give 0,
		// 10000, 0 and -10000. The amplitude must not exceed 32767, or the cast to 16 bits changes
		// the value.
		return static_cast<int16_t>(std::lround(p_amplitude * std::sin(2 * std::numbers::pi * p_frequency * t)));
	};
}

double root_mean_square(const std::vector<int16_t> &p_samples, size_t p_begin, size_t p_end) {
	// An empty stretch counts as silence and avoids a division by zero. Otherwise p_end must not
	// exceed the number of samples.
	if (p_end <= p_begin) {
		return 0;
	}
	double sum = 0;
	for (size_t i = p_begin; i < p_end; ++i) {
		sum += static_cast<double>(p_samples[i]) * p_samples[i];
	}
	return std::sqrt(sum / static_cast<double>(p_end - p_begin));
}

double dominant_frequency(const std::vector<int16_t> &p_samples, size_t p_begin, size_t p_end) {
	// The power at each candidate frequency by the Goertzel recurrence.
	double best_frequency = 0;
	double best_power = 0;
	// Tries 791 candidates, each over the whole stretch. Their powers compare directly because
	// they cover the same samples. A short stretch widens the peak: 9600 samples, or 0.2 s,
	// separate frequencies about 5 Hz apart.
	for (double frequency = 50; frequency <= 4000; frequency += 5) {
		const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / RATE);
		double previous = 0;
		double before = 0;
		for (size_t i = p_begin; i < p_end; ++i) {
			const double current = p_samples[i] + coefficient * previous - before;
			before = previous;
			previous = current;
		}
		// Squared magnitude from the last two states of the recurrence, with no need for the
		// complex spectrum.
		const double power = previous * previous + before * before - coefficient * previous * before;
		// Strictly greater, so silence returns 0 and a tie keeps the lower frequency.
		if (power > best_power) {
			best_power = power;
			best_frequency = frequency;
		}
	}
	return best_frequency;
}

} // namespace qv_test
