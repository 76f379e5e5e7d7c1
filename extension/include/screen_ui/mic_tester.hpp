#pragma once

#include "screen_ui/record_audio_permission.hpp"

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/variant/string.hpp>

#include <cstdint>

namespace godot {
class Button;
class ColorRect;
class Label;
class Timer;
} // namespace godot

class VoiceChat;

// The microphone test of the settings screen: its button records up to 10 s
// from the chosen capture device into the local loopback voice, then plays the
// recording back through the chosen playback device, while a bar shows the
// microphone level. A test that has to ask for the microphone permission
// waits for the player's answer and starts on a grant. The settings screen
// tells it the devices and hears "mic_test_started". Main thread only; the
// recording moves between the device threads inside the voice processing.
class MicTester : public godot::Control {
	GDCLASS(MicTester, godot::Control)

public:
	enum State : int32_t {
		STATE_IDLE = 0,
		// Transient: every way into it ends in stop(), back to idle.
		STATE_ERROR = 1,
		STATE_RECORDING = 2,
		STATE_PLAYBACK = 3,
	};

	static constexpr double RECORD_SECONDS = 10.0;
	// How long the playback runs past the recorded length.
	static constexpr double PLAYBACK_TAIL_SECONDS = 0.2;
	// The bar's width at level 1.
	static constexpr float ACTIVITY_RECT_FULL_WIDTH = 500.0f;

private:
	int32_t state_ = STATE_IDLE;
	godot::Button *test_button_ = nullptr;
	godot::Label *help_label_ = nullptr;
	godot::ColorRect *activity_rect_ = nullptr;
	godot::Timer *record_timer_ = nullptr;
	VoiceChat *voice_chat_ = nullptr;
	int32_t capture_device_index_ = 0;
	int32_t playback_device_index_ = 0;
	int64_t recording_start_ = 0; // system clock, milliseconds
	// A test waits for the player's answer to the microphone permission.
	bool awaiting_permission_ = false;

	void start_mic_test();
	// Starts the playback of the recording, or fails back to idle.
	void finish_recording();
	void process_recording_state();
	void process_playback_state();
	void process_error_state();
	void action();
	void display_mic_test_help(const char *p_text, bool p_is_error);
	RecordAudioPermission::State android_request_record_audio_permission();
	static int64_t get_current_time();

protected:
	static void _bind_methods();

public:
	MicTester() = default;
	~MicTester() override;

	void set_capture_device_index(int p_index);
	void set_playback_device_index(int p_index);
	void stop();
	bool is_playing() const;
	bool is_recording() const;
	// Moves the bar one frame's step toward the level: its alpha eases toward
	// 0.5 + 0.5 level, its width toward level times 500 pixels.
	static void update_device_activity_rect(float p_level, godot::ColorRect *p_rect);

	void on_mic_test_clicked();
	void on_mic_record_timer_timeout();
	// The main loop's answer to a permission request: a test that waited for
	// the microphone starts, or fails with the red help.
	void on_request_permissions_result(const godot::String &p_permission, bool p_granted);

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
