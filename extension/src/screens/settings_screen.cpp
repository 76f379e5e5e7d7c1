#include "screens/settings_screen.hpp"

#include <godot_cpp/core/class_db.hpp>

void SettingsScreen::_bind_methods() {}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::update_control_nodes_from_config() {}
void SettingsScreen::populate_and_select_device_dropdowns() {}
void SettingsScreen::select_capture_devices_or_save_defaults(const std::vector<std::string> &) {}
void SettingsScreen::select_playback_devices_or_save_defaults(const std::vector<std::string> &) {}
bool SettingsScreen::is_device_match(const std::vector<std::string> &, int, const std::string &) {
	return false;
}
std::string SettingsScreen::get_or_default(const std::vector<std::string> &, int) {
	return DEFAULT_DEVICE_NAME;
}
bool SettingsScreen::android_request_record_audio_permission() {
	return false;
}
void SettingsScreen::start_playback_test() {}
void SettingsScreen::stop_playback_test() {}
void SettingsScreen::show_error(const char *) {}
void SettingsScreen::on_exit_clicked() {}
void SettingsScreen::on_save_clicked() {}
void SettingsScreen::on_reset_to_default_clicked() {}
void SettingsScreen::on_playback_test_clicked() {}
void SettingsScreen::on_enabled_button_toggled(bool) {}
void SettingsScreen::on_capture_device_selected(int) {}
void SettingsScreen::on_playback_device_selected(int) {}
void SettingsScreen::on_mic_boost_slider_changed(float) {}
void SettingsScreen::on_playback_volume_slider_changed(float) {}
void SettingsScreen::on_mic_test_started() {}
void SettingsScreen::_process(double) {}
void SettingsScreen::_enter_tree() {}
void SettingsScreen::_exit_tree() {}
void SettingsScreen::_ready() {}
void SettingsScreen::_input(const godot::Ref<godot::InputEvent> &) {}
