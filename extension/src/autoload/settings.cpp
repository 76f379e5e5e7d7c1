/*
 * Keeps the voice chat preferences in one in-memory ConfigFile, filled from disk when the object
 * is constructed. Getters read that config and fall back to a default for a missing key, so they
 * work without a settings file. Setters and clear_settings change memory only; nothing reaches the
 * disk until save_settings is called.
 */
#include "autoload/settings.hpp"

#include "util/enum_util.hpp"
#include "util/gd_string_util.hpp"

#include <godot_cpp/classes/file_access.hpp>
#include <godot_cpp/variant/packed_string_array.hpp>

#include <spdlog/spdlog.h>

namespace {

// The two keys are looked up separately, so either may be missing: a config holding only the name
// "Mic" gives {0, "Mic"}, and an empty one gives {0, ""}.
std::pair<int, std::string> read_device(const godot::ConfigFile *p_config, const char *p_index_key,
		const char *p_name_key) {
	const int index = p_config->get_value(Settings::VOICE_CHAT_SECTION, p_index_key, 0);
	const godot::String name = p_config->get_value(Settings::VOICE_CHAT_SECTION, p_name_key, "").operator godot::String();
	return { index, GDStringUtil::to_string(name) };
}

} // namespace

void Settings::_bind_methods() {}

Settings::Settings() {
	// Must come before load_settings, which calls through this reference.
	config_.instantiate();
	load_settings();
}

void Settings::_enter_tree() {}
void Settings::_exit_tree() {}

void Settings::_ready() {
	set_process(false);
	set_process_input(false);
	set_physics_process(false);
}

// False means that an existing file could not be loaded; the constructor ignores the result, so
// construction goes on either way.
bool Settings::load_settings() {
	if (!godot::FileAccess::file_exists(SAVE_LOCATION)) {
		SPDLOG_WARN("No settings file found at {}. Creating a new one.", SAVE_LOCATION);
		// A missing file counts as success. The config stays empty here at first start, and the
		// file itself appears with the first successful save_settings.
		return true;
	}
	const godot::Error error = config_->load(SAVE_LOCATION);
	if (error != godot::OK) {
		SPDLOG_ERROR("Failed to load settings from {}. Reason: {}", SAVE_LOCATION, EnumUtil::to_string(error));
		return false;
	}
	const godot::PackedStringArray sections = config_->get_sections();
	int64_t key_count = 0;
	for (const godot::String &section : sections) {
		// Keys are summed over the sections for the log line alone: sections of 3 and 2 keys give
		// 5.
		key_count += config_->get_section_keys(section).size();
	}
	SPDLOG_INFO("Successfully loaded settings from {}. Sections count: {}, Settings count: {}", SAVE_LOCATION,
			sections.size(), key_count);
	return true;
}

bool Settings::save_settings() {
	const godot::Error error = config_->save(SAVE_LOCATION);
	if (error != godot::OK) {
		SPDLOG_ERROR("Failed to save settings to {}. Reason: {}", SAVE_LOCATION, EnumUtil::to_string(error));
		return false;
	}
	SPDLOG_INFO("Successfully saved settings to: {}", SAVE_LOCATION);
	return true;
}

// The file on disk keeps its old values until the next save; meanwhile the getters return their
// defaults.
void Settings::clear_settings() {
	config_->clear();
}

bool Settings::is_voice_chat_enabled() const {
	return config_->get_value(VOICE_CHAT_SECTION, ENABLED_KEY, DEFAULT_VOICE_CHAT_ENABLED);
}

void Settings::set_voice_chat_enabled(bool p_enabled) {
	config_->set_value(VOICE_CHAT_SECTION, ENABLED_KEY, p_enabled);
}

std::pair<int, std::string> Settings::get_preferred_capture_device() const {
	return read_device(*config_, CAPTURE_DEVICE_INDEX_KEY, CAPTURE_DEVICE_KEY);
}

// Index and name are written together so that the pair read back describes one device.
void Settings::set_preferred_capture_device(int p_index, const std::string &p_name) {
	config_->set_value(VOICE_CHAT_SECTION, CAPTURE_DEVICE_INDEX_KEY, p_index);
	config_->set_value(VOICE_CHAT_SECTION, CAPTURE_DEVICE_KEY, GDStringUtil::to_string(p_name));
}

std::pair<int, std::string> Settings::get_preferred_playback_device() const {
	return read_device(*config_, PLAYBACK_DEVICE_INDEX_KEY, PLAYBACK_DEVICE_KEY);
}

void Settings::set_preferred_playback_device(int p_index, const std::string &p_name) {
	config_->set_value(VOICE_CHAT_SECTION, PLAYBACK_DEVICE_INDEX_KEY, p_index);
	config_->set_value(VOICE_CHAT_SECTION, PLAYBACK_DEVICE_KEY, GDStringUtil::to_string(p_name));
}

double Settings::get_microphone_boost() const {
	return config_->get_value(VOICE_CHAT_SECTION, MICROPHONE_BOOST_KEY, DEFAULT_MICROPHONE_BOOST);
}

void Settings::set_microphone_boost(double p_boost) {
	config_->set_value(VOICE_CHAT_SECTION, MICROPHONE_BOOST_KEY, p_boost);
}

double Settings::get_playback_amplification() const {
	return config_->get_value(VOICE_CHAT_SECTION, PLAYBACK_AMPLIFICATION_KEY, DEFAULT_PLAYBACK_AMPLIFICATION);
}

void Settings::set_playback_amplification(double p_amplification) {
	config_->set_value(VOICE_CHAT_SECTION, PLAYBACK_AMPLIFICATION_KEY, p_amplification);
}
