#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref.hpp>

#include <string>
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
// writes the settings file, except that a stored device missing from the
// device list is replaced by the default device and saved at once. Save, Exit
// and "ui_cancel" go back to the home screen. Main thread only.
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

	void update_control_nodes_from_config();
	void populate_and_select_device_dropdowns();
	void select_capture_devices_or_save_defaults(const std::vector<std::string> &p_names);
	void select_playback_devices_or_save_defaults(const std::vector<std::string> &p_names);
	static bool is_device_match(const std::vector<std::string> &p_names, int p_index, const std::string &p_name);
	static std::string get_or_default(const std::vector<std::string> &p_names, int p_index);
	bool android_request_record_audio_permission();
	void start_playback_test();
	void stop_playback_test();
	void show_error(const char *p_text);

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

	void _process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
	void _input(const godot::Ref<godot::InputEvent> &p_event) override;
};
