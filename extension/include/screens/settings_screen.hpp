#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/string.hpp>

#include <string>
#include <utility>
#include <vector>

namespace godot {
class Button;
class CheckButton;
class ColorRect;
class Label;
class OptionButton;
class Slider;
} // namespace godot

class MicTester;
class Settings;
class VoiceChat;

// The voice chat settings: the enable switch, the capture and playback
// devices, the microphone boost and the playback volume, the microphone test
// and a playback test tone. It drives the voice chat node directly; only Save
// changes the settings, except that on entry a stored device missing from the
// device list is replaced by the default device and saved at once. Reset only
// shows the defaults. Save, Exit and "ui_cancel" go back to the home screen; a
// failed save stays with its error. Main thread only.
class SettingsScreen : public godot::Control {
	GDCLASS(SettingsScreen, godot::Control)

	Settings *settings_ = nullptr;
	VoiceChat *voice_chat_ = nullptr;
	godot::CheckButton *enabled_button_ = nullptr;
	godot::Button *exit_button_ = nullptr;
	godot::Button *save_button_ = nullptr;
	godot::Button *reset_button_ = nullptr;
	godot::OptionButton *capture_dropdown_ = nullptr;
	MicTester *mic_tester_ = nullptr;
	godot::OptionButton *playback_dropdown_ = nullptr;
	godot::ColorRect *playback_activity_rect_ = nullptr;
	godot::Slider *mic_boost_slider_ = nullptr;
	godot::Button *playback_test_button_ = nullptr;
	godot::Slider *volume_slider_ = nullptr;
	godot::Label *error_label_ = nullptr;
	bool playback_test_running_ = false;
	// The device lists were read: the dropdowns show them, and Save stores the
	// devices chosen there. Without them Save keeps the stored devices.
	bool devices_listed_ = false;
	// The enable switch waits for the player's answer to the microphone
	// permission.
	bool awaiting_permission_ = false;

	using Device = std::pair<int, std::string>;

	void update_control_nodes_from_config();
	// The enable switch and the two sliders, and the levels in the voice chat.
	void show_switch_and_levels(bool p_enabled, double p_boost, double p_amplification);
	// Fills the dropdowns from the device lists and selects the preferred
	// devices, or the default ones in their place; p_save_fallback stores a
	// default that replaced a preferred device at once.
	void populate_and_select_device_dropdowns(const Device &p_capture, const Device &p_playback, bool p_save_fallback);
	void select_capture_devices_or_save_defaults(const std::vector<std::string> &p_names, const Device &p_preferred,
			bool p_save_fallback);
	void select_playback_devices_or_save_defaults(const std::vector<std::string> &p_names, const Device &p_preferred,
			bool p_save_fallback);
	void save_fallback_device();
	static bool is_device_match(const std::vector<std::string> &p_names, int p_index, const std::string &p_name);
	static std::string get_or_default(const std::vector<std::string> &p_names, int p_index);
	bool android_request_record_audio_permission();
	void start_playback_test();
	void stop_playback_test();
	void show_error(const char *p_text);
	// Hides the error label when it shows that text.
	void hide_error(const char *p_text);

protected:
	static void _bind_methods();

public:
	static constexpr const char *DEFAULT_DEVICE_NAME = "Default";
	static constexpr const char *HOME_SCREEN_PATH = "res://screens/HomeScreen.tscn";
	static constexpr double SLIDER_MIN = 0.0;
	static constexpr double SLIDER_MAX = 2.5;
	static constexpr double SLIDER_STEP = 0.5;

	SettingsScreen() = default;
	~SettingsScreen() override;

	void on_exit_clicked();
	void on_save_clicked();
	void on_reset_to_default_clicked();
	void on_playback_test_clicked();
	void on_enabled_button_toggled(bool p_on);
	void on_capture_device_selected(int p_index);
	void on_playback_device_selected(int p_index);
	void on_mic_boost_slider_changed(float p_value);
	void on_playback_volume_slider_changed(float p_value);
	void on_mic_test_started();
	// The main loop's answer to a permission request the enable switch made.
	void on_request_permissions_result(const godot::String &p_permission, bool p_granted);

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
	void _input(const godot::Ref<godot::InputEvent> &p_event) override;
};
