/*
 * Runs a microphone test in which the player records, then hears the recording played back. One
 * button steps through idle, recording and playback, and one timer serves both as the recording
 * limit and as the end of playback. On a platform that asks for the microphone permission, the
 * start may pause until the answer arrives through the scene tree's signal. Errors pass through
 * stop, so the tester ends up idle with an error text. Meanwhile _process eases the activity bar
 * toward the capture level.
 */
#include "screen_ui/mic_tester.hpp"

#include "util/function_name_resolver.hpp"
#include "util/gd_colours.hpp"
#include "util/gd_util.hpp"
#include "voice_chat/voice_chat.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <chrono>

namespace {

using autoload_paths::VOICE_CHAT_PATH;
constexpr const char *MIC_TEST_STARTED_SIGNAL = "mic_test_started";
constexpr const char *FONT_COLOUR = "font_color";

constexpr const char *IDLE_HELP = "Click \"Test\" to record";
constexpr const char *RECORDING_HELP = "Recording... Click \"Play\" to stop recording and hear your beautiful voice";
constexpr const char *PLAYBACK_HELP = "Playing back... Click \"Stop\" to stop conclude the microphone test";
constexpr const char *ERROR_HELP = "Failed to start microphone test";
constexpr const char *IDLE_BUTTON = "Test";
constexpr const char *RECORDING_BUTTON = "Play";
constexpr const char *PLAYBACK_BUTTON = "Stop";

// How far the bar's alpha moves toward its target each frame.
constexpr float ALPHA_EASING = 0.05f;

const char *const TEST_CLICKED_HANDLER = FunctionNameResolver::resolve<MicTester, &MicTester::on_mic_test_clicked>();
const char *const RECORD_TIMEOUT_HANDLER =
		FunctionNameResolver::resolve<MicTester, &MicTester::on_mic_record_timer_timeout>();
const char *const PERMISSION_RESULT_HANDLER =
		FunctionNameResolver::resolve<MicTester, &MicTester::on_request_permissions_result>();

// Accepts a null parent, because the help label is looked up under the test button, which may
// itself be missing.
template <typename T>
T *child(godot::Node *p_parent, const char *p_name) {
	return p_parent != nullptr ? godot::Object::cast_to<T>(p_parent->get_node_or_null(p_name)) : nullptr;
}

} // namespace

void MicTester::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	ClassDB::bind_method(D_METHOD(TEST_CLICKED_HANDLER), &MicTester::on_mic_test_clicked);
	ClassDB::bind_method(D_METHOD(RECORD_TIMEOUT_HANDLER), &MicTester::on_mic_record_timer_timeout);
	ClassDB::bind_method(D_METHOD(PERMISSION_RESULT_HANDLER, "permission", "granted"),
			&MicTester::on_request_permissions_result);
	ADD_SIGNAL(godot::MethodInfo(MIC_TEST_STARTED_SIGNAL));
}

MicTester::~MicTester() = default;

void MicTester::_enter_tree() {
	// In the editor voice_chat_ stays unset, and start_mic_test returns at once without it.
	if (GDUtil::is_editor_mode()) {
		return;
	}
	voice_chat_ = godot::Object::cast_to<VoiceChat>(get_node_or_null(VOICE_CHAT_PATH));
}

void MicTester::_exit_tree() {}

void MicTester::_ready() {
	record_timer_ = child<godot::Timer>(this, "MicRecordTimer");
	if (record_timer_ != nullptr) {
		record_timer_->set_wait_time(RECORD_SECONDS);
		// One-shot, so each start gives a single timeout; a repeating timer would call the handler
		// again after the test had moved on.
		record_timer_->set_one_shot(true);
		record_timer_->set_autostart(false);
	}
	GDUtil::connect(record_timer_, "timeout", godot::Callable(this, RECORD_TIMEOUT_HANDLER), 0);
	test_button_ = child<godot::Button>(this, "MicTestButton");
	GDUtil::connect(test_button_, "pressed", godot::Callable(this, TEST_CLICKED_HANDLER), 0);
	help_label_ = child<godot::Label>(test_button_, "MicTestHelpLabel");
	if (help_label_ != nullptr) {
		help_label_->set_text(IDLE_HELP);
	}
	activity_rect_ = child<godot::ColorRect>(this, "MicActivityRect");
	if (!GDUtil::is_editor_mode()) {
		// The answer to a permission request arrives on the scene tree, not on this node. The
		// editor has no test to resume, so it does not listen.
		GDUtil::connect(get_tree(), RecordAudioPermission::RESULT_SIGNAL, godot::Callable(this, PERMISSION_RESULT_HANDLER),
				0);
	}
	set_process(true);
	set_process_input(false);
	set_physics_process(false);
}

void MicTester::_process(double /*p_delta*/) {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	// Outside a recording the level counts as zero, so the bar keeps shrinking and fading after
	// the test instead of freezing.
	const float level = state_ == STATE_RECORDING && voice_chat_ != nullptr ? voice_chat_->get_capture_activity_level() : 0.0f;
	update_device_activity_rect(level, activity_rect_);
}

void MicTester::update_device_activity_rect(float p_level, godot::ColorRect *p_rect) {
	if (p_rect == nullptr) {
		return;
	}
	// Alpha runs from 0.5 in silence to 1.0 at full level. From 0.5 with level 1, the first frame
	// adds (1.0 - 0.5) * 0.05 and gives 0.525.
	const float target_alpha = 0.5f + 0.5f * p_level;
	const float alpha = p_rect->get_modulate().a;
	const godot::Color colour = p_rect->get_color();
	p_rect->set_modulate(godot::Color(colour.r, colour.g, colour.b, alpha + (target_alpha - alpha) * ALPHA_EASING));

	// The width follows in fixed steps per frame instead of jumping, so short peaks do not make
	// the bar flicker.
	const float target_width = p_level * ACTIVITY_RECT_FULL_WIDTH;
	godot::Vector2 size = p_rect->get_size();
	if (size.x < target_width) {
		size.x += 1.0f;
	} else if (size.x > target_width) {
		// A silent microphone lets the bar fall faster.
		size.x -= p_level > 0.0f ? 1.0f : 3.0f;
	}
	p_rect->set_size(size, false);
}

void MicTester::display_mic_test_help(const char *p_text, bool p_is_error) {
	if (help_label_ == nullptr) {
		return;
	}
	help_label_->set_text(p_text);
	help_label_->add_theme_color_override(FONT_COLOUR, p_is_error ? GDColours::RED : GDColours::WHITE);
}

// Brings each part back to idle whatever the state was, so it can be called at any time, also when
// no test is running.
void MicTester::stop() {
	state_ = STATE_IDLE;
	// A later answer to the permission no longer starts a test.
	awaiting_permission_ = false;
	display_mic_test_help(IDLE_HELP, false);
	if (test_button_ != nullptr) {
		test_button_->set_text(IDLE_BUTTON);
	}
	if (record_timer_ != nullptr) {
		record_timer_->stop();
	}
	if (voice_chat_ != nullptr) {
		voice_chat_->stop_all_devices();
	}
}

// The order matters: stop writes the idle help text, so the error text has to come after it. stop
// also sets STATE_IDLE, so STATE_ERROR does not outlast this call and the next click starts a new
// test.
void MicTester::process_error_state() {
	stop();
	display_mic_test_help(ERROR_HELP, true);
}

void MicTester::start_mic_test() {
	if (voice_chat_ == nullptr) {
		return;
	}
	// Devices are stopped before the permission check, so a new test does not start on top of a
	// running capture or playback.
	voice_chat_->stop_all_devices();
	switch (android_request_record_audio_permission()) {
		case RecordAudioPermission::State::ASKED:
			// The player's answer continues the test.
			awaiting_permission_ = true;
			return;
		case RecordAudioPermission::State::AUDIO_FAILED:
			state_ = STATE_ERROR;
			recording_start_ = get_current_time();
			process_error_state();
			return;
		case RecordAudioPermission::State::HELD:
			break;
	}
	// The state is set before the branch because the process methods act on a state already
	// chosen. The start time is taken right after the device opens, since finish_recording's
	// playback length is measured from it.
	state_ = voice_chat_->start_capture_device(capture_device_index_) ? STATE_RECORDING : STATE_ERROR;
	recording_start_ = get_current_time();
	if (state_ == STATE_RECORDING) {
		process_recording_state();
		GDUtil::emit_signal(this, MIC_TEST_STARTED_SIGNAL);
	} else {
		process_error_state();
	}
}

void MicTester::process_recording_state() {
	display_mic_test_help(RECORDING_HELP, false);
	if (test_button_ != nullptr) {
		test_button_->set_text(RECORDING_BUTTON);
	}
	if (record_timer_ != nullptr) {
		record_timer_->set_wait_time(RECORD_SECONDS);
		// Starting the timer again restarts the full RECORD_SECONDS; if it runs out, the timeout
		// handler moves on to playback.
		record_timer_->start();
	}
	if (voice_chat_ != nullptr) {
		// Every captured block queues on the loopback voice from now on.
		voice_chat_->set_audio_process_mode(AudioProcessManager::LOOPBACK_RECORD);
	}
}

// Reached by a click on "Play" or by the timer running out. The playback device is opened first,
// and a failure there ends the test instead of entering playback.
void MicTester::finish_recording() {
	if (voice_chat_ == nullptr || !voice_chat_->start_playback_device(playback_device_index_)) {
		state_ = STATE_ERROR;
		process_error_state();
		return;
	}
	state_ = STATE_PLAYBACK;
	process_playback_state();
}

void MicTester::process_playback_state() {
	display_mic_test_help(PLAYBACK_HELP, false);
	if (test_button_ != nullptr) {
		test_button_->set_text(PLAYBACK_BUTTON);
	}
	if (record_timer_ != nullptr) {
		// The recording limit may still be running after an early click; it is stopped before the
		// same timer is set for playback.
		record_timer_->stop();
	}
	if (voice_chat_ != nullptr) {
		// Capture ends before the mode changes to playback, so the speakers are not recorded into
		// the loopback.
		voice_chat_->stop_capture_device();
		voice_chat_->set_audio_process_mode(AudioProcessManager::LOOPBACK_PLAYBACK);
	}
	// The test ends a little after the recording has played out.
	if (record_timer_ != nullptr) {
		// Milliseconds become seconds here. A recording of 4000 ms gives a wait of 4 seconds plus
		// PLAYBACK_TAIL_SECONDS.
		record_timer_->set_wait_time(static_cast<double>(get_current_time() - recording_start_) * 0.001 +
				PLAYBACK_TAIL_SECONDS);
		record_timer_->start();
	}
}

// Applies the work of the current state again without choosing a new one. In a recording, that
// restarts the timer.
void MicTester::action() {
	switch (state_) {
		case STATE_IDLE:
			stop();
			break;
		case STATE_ERROR:
			process_error_state();
			break;
		case STATE_RECORDING:
			process_recording_state();
			break;
		case STATE_PLAYBACK:
			process_playback_state();
			break;
		default:
			break;
	}
}

// An idle click starts recording, the next one starts playback, and a third ends the test. While
// the permission is pending the state is still idle, so a click then goes through start_mic_test
// again.
void MicTester::on_mic_test_clicked() {
	switch (state_) {
		case STATE_IDLE:
		case STATE_ERROR:
			start_mic_test();
			break;
		case STATE_RECORDING:
			finish_recording();
			break;
		case STATE_PLAYBACK:
			state_ = STATE_IDLE;
			stop();
			break;
		default:
			break;
	}
}

// The timer is shared, so the state tells which phase has just run out.
void MicTester::on_mic_record_timer_timeout() {
	if (state_ == STATE_RECORDING) {
		// The ten seconds are over.
		finish_recording();
		return;
	}
	// The recording has played out.
	state_ = STATE_IDLE;
	stop();
}

// The index is kept for the next test in any state. During a recording the capture device is
// started again with it at once, and a failure ends the test.
void MicTester::set_capture_device_index(int p_index) {
	capture_device_index_ = p_index;
	if (state_ == STATE_RECORDING && (voice_chat_ == nullptr || !voice_chat_->start_capture_device(p_index))) {
		state_ = STATE_ERROR;
		process_error_state();
	}
}

void MicTester::set_playback_device_index(int p_index) {
	playback_device_index_ = p_index;
	if (state_ == STATE_PLAYBACK && (voice_chat_ == nullptr || !voice_chat_->start_playback_device(p_index))) {
		state_ = STATE_ERROR;
		process_error_state();
	}
}

bool MicTester::is_playing() const {
	return state_ == STATE_PLAYBACK;
}

bool MicTester::is_recording() const {
	return state_ == STATE_RECORDING;
}

RecordAudioPermission::State MicTester::android_request_record_audio_permission() {
	// Dereferences voice_chat_, so the caller must have checked it for null, as start_mic_test
	// does.
	return RecordAudioPermission::request(*voice_chat_);
}

void MicTester::on_request_permissions_result(const godot::String &p_permission, bool p_granted) {
	// The signal reports answers for any permission, including requests made elsewhere, so an
	// answer counts only if this tester is waiting and it concerns recording.
	if (!awaiting_permission_ || voice_chat_ == nullptr || !RecordAudioPermission::is_record_audio(p_permission)) {
		return;
	}
	// Cleared before going on, so a second answer does not start another test. After a successful
	// grant, start_mic_test finds the permission held and goes straight to capture.
	awaiting_permission_ = false;
	if (!p_granted || !RecordAudioPermission::take_grant(*voice_chat_)) {
		state_ = STATE_ERROR;
		recording_start_ = get_current_time();
		process_error_state();
		return;
	}
	// The test the player asked for.
	start_mic_test();
}

// Milliseconds since the epoch; finish_recording's playback length uses the difference between two
// such values.
int64_t MicTester::get_current_time() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
			.count();
}
