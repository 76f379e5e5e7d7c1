/*
 * Lets the player choose voice chat devices and levels, test them, and save or discard the result.
 * Entering the tree finds the voice chat node and silences its devices; _ready() then loads the
 * settings, wires the controls and fills them from the stored values. Slider changes reach the
 * voice chat node at once, but the stored settings change on Save, apart from a replaced device on
 * entry. The playback test and the microphone test stop each other, and a permission request is
 * finished later by a signal. One label shows all the errors, so a newer message replaces an older
 * one.
 */
#include "screens/settings_screen.hpp"

#include "autoload/settings.hpp"
#include "screen_ui/mic_tester.hpp"
#include "screen_ui/record_audio_permission.hpp"
#include "screens/loading_screen.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"
#include "voice_chat/voice_chat.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/check_button.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/slider.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>

#include <spdlog/spdlog.h>

namespace {

using autoload_paths::SETTINGS_PATH;
using autoload_paths::VOICE_CHAT_PATH;
constexpr const char *CANCEL_ACTION = "ui_cancel";

// hide_error() recognises a message by its text, so each error that is to be hidden on its own
// needs wording that differs from the others.
constexpr const char *LOAD_SETTINGS_ERROR = "Failed to load settings";
constexpr const char *INITIALISE_ERROR = "Failed to initialise voice chat";
constexpr const char *PERMISSION_ERROR = "Please grant the microphone permission to use the voice chat feature";
constexpr const char *PLAYBACK_ERROR = "Failed to start playback device";
constexpr const char *SAVE_ERROR = "Failed to save settings";
constexpr const char *TEST_BUTTON_STOPPED = "Test";
constexpr const char *TEST_BUTTON_RUNNING = "Stop";

// Each handler name is used twice, to bind the method and to build the Callable that a signal
// calls. A handler that is connected also needs its bind_method line, or the call by name fails.
const char *const EXIT_HANDLER = FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_exit_clicked>();
const char *const SAVE_HANDLER = FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_save_clicked>();
const char *const RESET_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_reset_to_default_clicked>();
const char *const PLAYBACK_TEST_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_playback_test_clicked>();
const char *const ENABLED_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_enabled_button_toggled>();
const char *const CAPTURE_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_capture_device_selected>();
const char *const PLAYBACK_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_playback_device_selected>();
const char *const BOOST_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_mic_boost_slider_changed>();
const char *const VOLUME_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_playback_volume_slider_changed>();
const char *const MIC_TEST_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_mic_test_started>();
const char *const PERMISSION_RESULT_HANDLER =
		FunctionNameResolver::resolve<SettingsScreen, &SettingsScreen::on_request_permissions_result>();

// Gives null for a null parent, a missing node or a node of another type, so lookups can be
// chained. If "VoiceChatLabel" is missing, for example, capture_label is null and so is
// mic_tester_. Code that uses these members has to check them first.
template <typename T>
T *child(godot::Node *p_parent, const char *p_name) {
	return p_parent != nullptr ? godot::Object::cast_to<T>(p_parent->get_node_or_null(p_name)) : nullptr;
}

void set_button_text(godot::Button *p_button, const char *p_text) {
	if (p_button != nullptr) {
		p_button->set_text(p_text);
	}
}

} // namespace

void SettingsScreen::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	ClassDB::bind_method(D_METHOD(EXIT_HANDLER), &SettingsScreen::on_exit_clicked);
	ClassDB::bind_method(D_METHOD(SAVE_HANDLER), &SettingsScreen::on_save_clicked);
	ClassDB::bind_method(D_METHOD(ENABLED_HANDLER, "toggled_on"), &SettingsScreen::on_enabled_button_toggled);
	ClassDB::bind_method(D_METHOD(CAPTURE_HANDLER, "index"), &SettingsScreen::on_capture_device_selected);
	ClassDB::bind_method(D_METHOD(PLAYBACK_HANDLER, "index"), &SettingsScreen::on_playback_device_selected);
	ClassDB::bind_method(D_METHOD(RESET_HANDLER), &SettingsScreen::on_reset_to_default_clicked);
	ClassDB::bind_method(D_METHOD(BOOST_HANDLER, "value"), &SettingsScreen::on_mic_boost_slider_changed);
	ClassDB::bind_method(D_METHOD(PLAYBACK_TEST_HANDLER), &SettingsScreen::on_playback_test_clicked);
	ClassDB::bind_method(D_METHOD(VOLUME_HANDLER, "value"), &SettingsScreen::on_playback_volume_slider_changed);
	ClassDB::bind_method(D_METHOD(MIC_TEST_HANDLER), &SettingsScreen::on_mic_test_started);
	ClassDB::bind_method(D_METHOD(PERMISSION_RESULT_HANDLER, "permission", "granted"),
			&SettingsScreen::on_request_permissions_result);
}

SettingsScreen::~SettingsScreen() = default;

// Runs before _ready(), which relies on voice_chat_ being set here. In the editor nothing is
// looked up, stopped or preloaded.
void SettingsScreen::_enter_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	voice_chat_ = godot::Object::cast_to<VoiceChat>(get_node_or_null(VOICE_CHAT_PATH));
	if (voice_chat_ != nullptr) {
		// Captured blocks are processed once the mic tester starts a capture
		// device.
		voice_chat_->stop_all_devices();
		voice_chat_->set_process_capture_data(true);
	}
	LoadingScreen::preload({ HOME_SCREEN_PATH });
}

// Mirrors _enter_tree(): a test still running ends with the screen, and the preloaded home screen
// is released.
void SettingsScreen::_exit_tree() {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	if (voice_chat_ != nullptr) {
		voice_chat_->stop_all_devices();
	}
	LoadingScreen::unload({ HOME_SCREEN_PATH });
}

void SettingsScreen::_ready() {
	const bool editor = GDUtil::is_editor_mode();
	// Found first, because loading the settings just below may already need to show an error.
	error_label_ = child<godot::Label>(this, "ErrorLabel");
	if (!editor) {
		settings_ = godot::Object::cast_to<Settings>(get_node_or_null(SETTINGS_PATH));
		// A failed load keeps settings_ set, so the controls are still filled from whatever values
		// it holds. Only a missing node leaves it null.
		if (settings_ == nullptr || !settings_->load_settings()) {
			show_error(LOAD_SETTINGS_ERROR);
		}
		// Before the switch shows the stored setting, which may ask.
		GDUtil::connect(get_tree(), RecordAudioPermission::RESULT_SIGNAL,
				godot::Callable(this, PERMISSION_RESULT_HANDLER), 0);
	}

	auto *voice_chat_label = child<godot::Label>(this, "VoiceChatLabel");
	auto *capture_label = child<godot::Label>(voice_chat_label, "CaptureDevicesLabel");
	auto *playback_label = child<godot::Label>(voice_chat_label, "PlaybackDevicesLabel");
	enabled_button_ = child<godot::CheckButton>(voice_chat_label, "EnabledButton");
	GDUtil::connect(enabled_button_, "toggled", godot::Callable(this, ENABLED_HANDLER), 0);
	capture_dropdown_ = child<godot::OptionButton>(capture_label, "CaptureDevicesDropdown");
	GDUtil::connect(capture_dropdown_, "item_selected", godot::Callable(this, CAPTURE_HANDLER), 0);
	mic_tester_ = child<MicTester>(capture_label, "MicTester");
	GDUtil::connect(mic_tester_, "mic_test_started", godot::Callable(this, MIC_TEST_HANDLER), 0);
	playback_dropdown_ = child<godot::OptionButton>(playback_label, "PlaybackDevicesDropdown");
	GDUtil::connect(playback_dropdown_, "item_selected", godot::Callable(this, PLAYBACK_HANDLER), 0);

	mic_boost_slider_ = child<godot::Slider>(child<godot::Label>(capture_label, "BoostLabel"), "MicBoostSlider");
	// The limits are set before the signal is connected, so a value they clamp does not reach the
	// handler. The resulting value is handed to the voice chat node directly instead. The volume
	// slider below follows the same order.
	if (mic_boost_slider_ != nullptr) {
		mic_boost_slider_->set_min(SLIDER_MIN);
		mic_boost_slider_->set_max(SLIDER_MAX);
		mic_boost_slider_->set_step(SLIDER_STEP);
		GDUtil::connect(mic_boost_slider_, "value_changed", godot::Callable(this, BOOST_HANDLER), 0);
		if (voice_chat_ != nullptr) {
			voice_chat_->set_mic_boost(static_cast<float>(mic_boost_slider_->get_value()));
		}
	}
	volume_slider_ = child<godot::Slider>(child<godot::Label>(playback_label, "VolumeLabel"), "VolumeSlider");
	if (volume_slider_ != nullptr) {
		volume_slider_->set_min(SLIDER_MIN);
		volume_slider_->set_max(SLIDER_MAX);
		volume_slider_->set_step(SLIDER_STEP);
		GDUtil::connect(volume_slider_, "value_changed", godot::Callable(this, VOLUME_HANDLER), 0);
		if (voice_chat_ != nullptr) {
			voice_chat_->set_playback_amplification(static_cast<float>(volume_slider_->get_value()));
		}
	}

	exit_button_ = child<godot::Button>(this, "ExitButton");
	save_button_ = child<godot::Button>(this, "SaveButton");
	reset_button_ = child<godot::Button>(this, "ResetButton");
	playback_test_button_ = child<godot::Button>(playback_label, "PlaybackTestButton");
	playback_activity_rect_ = child<godot::ColorRect>(playback_test_button_, "PlaybackActivityRect");

	if (!editor) {
		// Remembered for later: without a device list, Reset leaves the dropdowns alone and Save
		// leaves the stored devices alone.
		devices_listed_ = voice_chat_ != nullptr && voice_chat_->update_device_info();
		if (devices_listed_) {
			update_control_nodes_from_config();
		} else {
			// The stored choices that need no device list; the devices stay
			// as stored, and the dropdowns cannot choose any.
			if (settings_ != nullptr) {
				show_switch_and_levels(settings_->is_voice_chat_enabled(), settings_->get_microphone_boost(),
						settings_->get_playback_amplification());
			}
			for (godot::OptionButton *dropdown : { capture_dropdown_, playback_dropdown_ }) {
				if (dropdown != nullptr) {
					dropdown->set_disabled(true);
				}
			}
			// Comes last, so it replaces a settings or permission message shown earlier in this
			// method.
			show_error(INITIALISE_ERROR);
		}
	}

	GDUtil::connect(exit_button_, "pressed", godot::Callable(this, EXIT_HANDLER), 0);
	GDUtil::connect(save_button_, "pressed", godot::Callable(this, SAVE_HANDLER), 0);
	GDUtil::connect(reset_button_, "pressed", godot::Callable(this, RESET_HANDLER), 0);
	GDUtil::connect(playback_test_button_, "pressed", godot::Callable(this, PLAYBACK_TEST_HANDLER), 0);
	// Processing draws the playback activity, and input handling catches the cancel action.
	set_process(true);
	set_process_input(true);
	set_physics_process(false);
}

void SettingsScreen::show_error(const char *p_text) {
	if (error_label_ != nullptr) {
		error_label_->set_text(p_text);
		error_label_->set_visible(true);
	}
}

// Hides the label only while it still shows the given text. If it reads "Failed to load settings",
// for example, hiding the permission error leaves it visible.
void SettingsScreen::hide_error(const char *p_text) {
	if (error_label_ != nullptr && error_label_->get_text() == godot::String(p_text)) {
		error_label_->set_visible(false);
	}
}

// Needs a device list, so _ready() calls it only once update_device_info() has succeeded.
void SettingsScreen::update_control_nodes_from_config() {
	if (settings_ == nullptr) {
		return;
	}
	show_switch_and_levels(settings_->is_voice_chat_enabled(), settings_->get_microphone_boost(),
			settings_->get_playback_amplification());
	// On entry a stored device that is gone is replaced and stored at once.
	populate_and_select_device_dropdowns(
			settings_->get_preferred_capture_device(), settings_->get_preferred_playback_device(), true);
}

void SettingsScreen::show_switch_and_levels(bool p_enabled, double p_boost, double p_amplification) {
	// A change emits "toggled": switching on asks for the microphone
	// permission.
	if (enabled_button_ != nullptr) {
		enabled_button_->set_pressed(p_enabled);
	}
	// A changed slider emits "value_changed", and its handler passes on the value the slider
	// settled on after clamping and rounding. The direct calls at the end therefore have to come
	// after both sliders, or the given values would be overwritten.
	if (mic_boost_slider_ != nullptr) {
		mic_boost_slider_->set_value(p_boost);
	}
	if (volume_slider_ != nullptr) {
		volume_slider_->set_value(p_amplification);
	}
	// The values given, even where the sliders' steps rounded them.
	if (voice_chat_ != nullptr) {
		voice_chat_->set_mic_boost(static_cast<float>(p_boost));
		voice_chat_->set_playback_amplification(static_cast<float>(p_amplification));
	}
}

// Writes the settings without waiting for Save. A failure is shown, but the player can carry on
// with the screen.
void SettingsScreen::save_fallback_device() {
	if (settings_ != nullptr && !settings_->save_settings()) {
		show_error(SAVE_ERROR);
	}
}

// Returns true only if recording is permitted now. False covers a missing voice chat node, audio
// that failed to start and a question still open; in the last case on_request_permissions_result()
// completes the work.
bool SettingsScreen::android_request_record_audio_permission() {
	if (voice_chat_ == nullptr) {
		return false;
	}
	if (voice_chat_->has_record_audio_permission()) {
		return true;
	}
	switch (RecordAudioPermission::request(*voice_chat_)) {
		case RecordAudioPermission::State::HELD:
			hide_error(PERMISSION_ERROR);
			return true;
		case RecordAudioPermission::State::AUDIO_FAILED:
			show_error(INITIALISE_ERROR);
			return false;
		case RecordAudioPermission::State::ASKED:
			// The answer comes as the main loop's signal.
			awaiting_permission_ = true;
			return false;
	}
	return false;
}

// The signal comes from the scene tree and not from this screen's own request, so answers are
// ignored unless this screen is waiting and the permission is the one for recording.
void SettingsScreen::on_request_permissions_result(const godot::String &p_permission, bool p_granted) {
	if (!awaiting_permission_ || voice_chat_ == nullptr || !RecordAudioPermission::is_record_audio(p_permission)) {
		return;
	}
	// Cleared before the answer is handled, so a second signal for the same request does nothing.
	awaiting_permission_ = false;
	if (!p_granted) {
		show_error(PERMISSION_ERROR);
		return;
	}
	// A grant is not yet a working microphone: taking it up can still fail, and that is reported
	// as an initialisation error.
	if (RecordAudioPermission::take_grant(*voice_chat_)) {
		hide_error(PERMISSION_ERROR);
	} else {
		show_error(INITIALISE_ERROR);
	}
}

void SettingsScreen::on_enabled_button_toggled(bool p_on) {
	// Switching off takes effect on Save.
	if (p_on) {
		android_request_record_audio_permission();
	}
}

void SettingsScreen::on_capture_device_selected(int p_index) {
	if (mic_tester_ != nullptr) {
		mic_tester_->set_capture_device_index(p_index);
	}
}

// Only the microphone tester is told here. The playback test reads the dropdown itself when it
// starts, so a new choice applies from its next start.
void SettingsScreen::on_playback_device_selected(int p_index) {
	if (mic_tester_ != nullptr) {
		mic_tester_->set_playback_device_index(p_index);
	}
}

void SettingsScreen::on_mic_boost_slider_changed(float p_value) {
	if (voice_chat_ != nullptr) {
		voice_chat_->set_mic_boost(p_value);
	}
}

void SettingsScreen::on_playback_volume_slider_changed(float p_value) {
	// Also the volume of the loopback voice the tests play on.
	if (voice_chat_ != nullptr) {
		voice_chat_->set_playback_amplification(p_value);
	}
}

// One button starts and stops the test, with playback_test_running_ deciding which.
void SettingsScreen::on_playback_test_clicked() {
	if (playback_test_running_) {
		stop_playback_test();
		return;
	}
	if (voice_chat_ != nullptr) {
		voice_chat_->set_audio_process_mode(AudioProcessManager::LOOPBACK_PLAYBACK);
	}
	start_playback_test();
}

// The order matters: the microphone test is stopped first, then the tone is chosen and old audio
// cleared, then the volume is set again, and the device starts last.
void SettingsScreen::start_playback_test() {
	if (voice_chat_ == nullptr) {
		return;
	}
	// Set before the outcome is known; the failure branch below takes it back together with the
	// button text.
	playback_test_running_ = true;
	set_button_text(playback_test_button_, TEST_BUTTON_RUNNING);
	if (mic_tester_ != nullptr) {
		// Stops every device.
		mic_tester_->stop();
	}
	// The playback callback turns the tone into blocks on the loopback voice.
	voice_chat_->set_is_using_wave_form(true);
	voice_chat_->clear();
	// Clearing destroyed the loopback voice with its volume: the tone plays at
	// the volume the slider shows.
	if (volume_slider_ != nullptr) {
		voice_chat_->set_playback_amplification(volume_slider_->get_value());
	}
	// Without a dropdown the first device, index 0, is used.
	const bool ok = voice_chat_->start_playback_device(playback_dropdown_ != nullptr ? playback_dropdown_->get_selected() : 0);
	if (!ok) {
		playback_test_running_ = false;
		set_button_text(playback_test_button_, TEST_BUTTON_STOPPED);
		voice_chat_->stop_playback_device();
		voice_chat_->reset_activity_levels();
		if (error_label_ != nullptr) {
			error_label_->set_text(PLAYBACK_ERROR);
		}
	}
	// A successful start hides the label whatever it said, unlike hide_error().
	if (error_label_ != nullptr) {
		error_label_->set_visible(!ok);
	}
}

// Stops the playback device even if no playback test is running, so callers need not check first.
void SettingsScreen::stop_playback_test() {
	playback_test_running_ = false;
	set_button_text(playback_test_button_, TEST_BUTTON_STOPPED);
	if (voice_chat_ != nullptr) {
		voice_chat_->stop_playback_device();
		voice_chat_->reset_activity_levels();
	}
}

// A playback device opened before this signal arrives would be closed by it, so the tester has to
// open its own afterwards.
void SettingsScreen::on_mic_test_started() {
	// A microphone test ends the playback test.
	stop_playback_test();
}

// Both tests end even if there is no voice chat node; the rest needs one.
void SettingsScreen::on_reset_to_default_clicked() {
	if (mic_tester_ != nullptr) {
		mic_tester_->stop();
	}
	stop_playback_test();
	if (voice_chat_ == nullptr) {
		return;
	}
	voice_chat_->stop_all_devices();
	// Has to come before the levels are set, because clearing drops the loopback voice along with
	// its volume.
	voice_chat_->clear();
	// The controls show the defaults; the settings change only on Save.
	show_switch_and_levels(Settings::DEFAULT_VOICE_CHAT_ENABLED, Settings::DEFAULT_MICROPHONE_BOOST,
			Settings::DEFAULT_PLAYBACK_AMPLIFICATION);
	if (devices_listed_) {
		// No preferred device: the default devices are selected.
		populate_and_select_device_dropdowns({ 0, "" }, { 0, "" }, false);
	}
	const bool initialised = voice_chat_->is_initialised();
	if (error_label_ != nullptr) {
		if (!initialised) {
			error_label_->set_text(INITIALISE_ERROR);
		}
		error_label_->set_visible(!initialised);
	}
}

// Without a settings or voice chat node nothing is written and the screen simply closes.
void SettingsScreen::on_save_clicked() {
	if (settings_ != nullptr && voice_chat_ != nullptr) {
		const bool enabled = enabled_button_ != nullptr && enabled_button_->is_pressed();
		settings_->set_voice_chat_enabled(enabled);
		// Devices the dropdowns could not show stay as stored.
		if (devices_listed_) {
			// Index and name are stored as a pair, and the same index is used in the dropdown and
			// in the name list, so both must keep the same order. With devices A and B, selecting
			// the second stores 1 and "B". A missing dropdown gives -1, as does one with nothing
			// selected.
			const int capture_index = capture_dropdown_ != nullptr ? capture_dropdown_->get_selected() : -1;
			const int playback_index = playback_dropdown_ != nullptr ? playback_dropdown_->get_selected() : -1;
			settings_->set_preferred_capture_device(
					capture_index, get_or_default(voice_chat_->get_capture_device_names(), capture_index));
			settings_->set_preferred_playback_device(
					playback_index, get_or_default(voice_chat_->get_playback_device_names(), playback_index));
		}
		// The boost comes from the voice chat node, which the slider's handler updates, while the
		// volume comes from the slider itself.
		settings_->set_microphone_boost(voice_chat_->get_mic_boost());
		settings_->set_playback_amplification(
				volume_slider_ != nullptr ? volume_slider_->get_value() : Settings::DEFAULT_PLAYBACK_AMPLIFICATION);
		if (!settings_->save_settings()) {
			// The player stays to try again or to leave without saving.
			show_error(SAVE_ERROR);
			return;
		}
	}
	LoadingScreen::switch_scene(HOME_SCREEN_PATH, get_tree());
}

void SettingsScreen::on_exit_clicked() {
	// What changed stays in the voice chat node until it is overwritten.
	LoadingScreen::switch_scene(HOME_SCREEN_PATH, get_tree());
}

// Key repeats are not accepted, so holding the cancel key leaves the screen once. It acts like the
// exit button and saves nothing.
void SettingsScreen::_input(const godot::Ref<godot::InputEvent> &p_event) {
	if (p_event.is_valid() && p_event->is_action_pressed(CANCEL_ACTION, false, false)) {
		on_exit_clicked();
	}
}

void SettingsScreen::_process(double /*p_delta*/) {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	// Either test can be the one making sound. With neither playing the level is 0, so the
	// activity bar drops back instead of staying at its last value.
	const bool playing =
			playback_test_running_ || (mic_tester_ != nullptr && mic_tester_->is_playing());
	const float level = playing && voice_chat_ != nullptr ? voice_chat_->get_average_playback_activity_level() : 0.0f;
	MicTester::update_device_activity_rect(level, playback_activity_rect_);
}
