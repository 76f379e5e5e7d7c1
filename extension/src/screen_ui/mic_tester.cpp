#include "screen_ui/mic_tester.hpp"

#include <godot_cpp/core/class_db.hpp>

void MicTester::_bind_methods() {}

MicTester::~MicTester() = default;

void MicTester::start_mic_test() {}
void MicTester::finish_recording() {}
void MicTester::process_recording_state() {}
void MicTester::process_playback_state() {}
void MicTester::process_error_state() {}
void MicTester::action() {}
void MicTester::display_mic_test_help(const char *, bool) {}
bool MicTester::android_request_record_audio_permission() {
	return false;
}
int64_t MicTester::get_current_time() {
	return 0;
}
void MicTester::set_capture_device_index(int) {}
void MicTester::set_playback_device_index(int) {}
void MicTester::stop() {}
bool MicTester::is_playing() const {
	return state_ == STATE_PLAYBACK;
}
bool MicTester::is_recording() const {
	return state_ == STATE_RECORDING;
}
void MicTester::update_device_activity_rect(float, godot::ColorRect *) {}
void MicTester::on_mic_test_clicked() {}
void MicTester::on_mic_record_timer_timeout() {}
void MicTester::_process(double) {}
void MicTester::_enter_tree() {}
void MicTester::_exit_tree() {}
void MicTester::_ready() {}
