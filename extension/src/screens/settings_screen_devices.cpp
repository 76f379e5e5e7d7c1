// Which devices the settings screen's dropdowns offer and select: the
// preferred ones when they are still there, else the defaults, which become
// the new preference when asked.
#include "screens/settings_screen.hpp"

#include "autoload/settings.hpp"
#include "screen_ui/mic_tester.hpp"
#include "util/gd_string_util.hpp"
#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/option_button.hpp>

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

namespace {

// Fills the dropdown with the names; an empty list leaves the single item
// "Default".
void populate(godot::OptionButton *p_dropdown, const std::vector<std::string> &p_names) {
	// The caller passes both dropdowns on unchecked, so a missing one is skipped here and the
	// other is still filled.
	if (p_dropdown == nullptr) {
		return;
	}
	// Clearing first keeps a repeated call from appending. Item i is then p_names[i], which is
	// what lets the selection code below use a device index as an item index.
	p_dropdown->clear();
	for (const std::string &name : p_names) {
		p_dropdown->add_item(GDStringUtil::to_string(name));
	}
	if (p_dropdown->get_item_count() == 0) {
		p_dropdown->add_item(SettingsScreen::DEFAULT_DEVICE_NAME);
	}
}

} // namespace

// Both dropdowns are filled before anything is selected, because select() needs its item to exist
// already. The two kinds are then settled independently: capture may keep its preference while
// playback falls back.
void SettingsScreen::populate_and_select_device_dropdowns(
		const Device &p_capture, const Device &p_playback, bool p_save_fallback) {
	if (voice_chat_ == nullptr) {
		return;
	}
	const std::vector<std::string> &capture_names = voice_chat_->get_capture_device_names();
	const std::vector<std::string> &playback_names = voice_chat_->get_playback_device_names();
	populate(capture_dropdown_, capture_names);
	populate(playback_dropdown_, playback_names);
	select_capture_devices_or_save_defaults(capture_names, p_capture, p_save_fallback);
	select_playback_devices_or_save_defaults(playback_names, p_playback, p_save_fallback);
}

// Tries the preferred device, then the voice chat's default, then the placeholder item. The mic
// tester is given the same index as the dropdown in the first two cases, so that it tests the
// device shown.
void SettingsScreen::select_capture_devices_or_save_defaults(
		const std::vector<std::string> &p_names, const Device &p_preferred, bool p_save_fallback) {
	if (settings_ == nullptr || voice_chat_ == nullptr || capture_dropdown_ == nullptr || mic_tester_ == nullptr) {
		return;
	}
	const auto &[index, name] = p_preferred;
	// Index and name must both agree. With the preference {1, "USB"} and the list {"Built-in",
	// "USB"} item 1 is selected; if the list has shrunk to {"USB"}, index 1 is out of range and
	// the default is taken, although the name is still there at 0.
	if (is_device_match(p_names, index, name)) {
		capture_dropdown_->select(index);
		mic_tester_->set_capture_device_index(index);
		return;
	}
	if (const auto fallback = voice_chat_->get_default_capture_device()) {
		const auto &[default_index, default_name] = *fallback;
		SPDLOG_WARN("Preferred capture device of index {} and name {} not found. Using default device index {} and name {}",
				index, name, default_index, default_name);
		capture_dropdown_->select(default_index);
		mic_tester_->set_capture_device_index(default_index);
		// Without the flag the fallback applies to the dropdown and the tester only, and the
		// stored preference is left as it was.
		if (p_save_fallback) {
			settings_->set_preferred_capture_device(default_index, default_name);
			save_fallback_device();
		}
		return;
	}
	// With no default device the dropdown is reduced to the placeholder, even if p_names had
	// filled it. The tester keeps its previous index and no preference is saved.
	SPDLOG_WARN("No capture devices found. Using default device name: {}", DEFAULT_DEVICE_NAME);
	capture_dropdown_->clear();
	capture_dropdown_->add_item(DEFAULT_DEVICE_NAME);
}

// Follows the same three steps as the capture side, with its own default and preference. When both
// kinds fall back with saving on, save_fallback_device() runs once for each.
void SettingsScreen::select_playback_devices_or_save_defaults(
		const std::vector<std::string> &p_names, const Device &p_preferred, bool p_save_fallback) {
	if (settings_ == nullptr || voice_chat_ == nullptr || playback_dropdown_ == nullptr || mic_tester_ == nullptr) {
		return;
	}
	const auto &[index, name] = p_preferred;
	if (is_device_match(p_names, index, name)) {
		playback_dropdown_->select(index);
		mic_tester_->set_playback_device_index(index);
		return;
	}
	if (const auto fallback = voice_chat_->get_default_playback_device()) {
		const auto &[default_index, default_name] = *fallback;
		SPDLOG_WARN(
				"Preferred playback device of index {} and name {} not found. Using default device index {} and name {}",
				index, name, default_index, default_name);
		playback_dropdown_->select(default_index);
		mic_tester_->set_playback_device_index(default_index);
		if (p_save_fallback) {
			settings_->set_preferred_playback_device(default_index, default_name);
			save_fallback_device();
		}
		return;
	}
	SPDLOG_WARN("No playback devices found. Using default device name: {}", DEFAULT_DEVICE_NAME);
	playback_dropdown_->clear();
	playback_dropdown_->add_item(DEFAULT_DEVICE_NAME);
}

// The range tests come before the element access and short-circuit it, so a stale or negative
// index simply yields false. Names are compared exactly, including case.
bool SettingsScreen::is_device_match(const std::vector<std::string> &p_names, int p_index, const std::string &p_name) {
	return p_index >= 0 && static_cast<size_t>(p_index) < p_names.size() && p_names[static_cast<size_t>(p_index)] == p_name;
}

// Gives a copy of the name, or the placeholder for an index outside the list: with two names, 0
// and 1 return a name, while -1 and 2 return the default.
std::string SettingsScreen::get_or_default(const std::vector<std::string> &p_names, int p_index) {
	return p_index >= 0 && static_cast<size_t>(p_index) < p_names.size() ? p_names[static_cast<size_t>(p_index)]
																		  : DEFAULT_DEVICE_NAME;
}
