#pragma once

#include <godot_cpp/classes/config_file.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/ref.hpp>

#include <string>
#include <utility>

// The player's voice-chat settings, kept in the engine's configuration-file
// format in the user's data folder; at /root/Settings. Loaded when the node is
// made; written only by save_settings. Main thread only.
class Settings : public godot::Node {
	GDCLASS(Settings, godot::Node)

	// The settings in memory; owned by this node alone.
	godot::Ref<godot::ConfigFile> config_;

protected:
	static void _bind_methods();

public:
	static constexpr const char *SAVE_LOCATION = "user://settings.cfg";
	static constexpr const char *VOICE_CHAT_SECTION = "voice_chat";
	static constexpr const char *ENABLED_KEY = "enabled";
	static constexpr const char *CAPTURE_DEVICE_INDEX_KEY = "preferred_capture_device_index";
	static constexpr const char *CAPTURE_DEVICE_KEY = "preferred_capture_device";
	static constexpr const char *PLAYBACK_DEVICE_INDEX_KEY = "preferred_playback_device_index";
	static constexpr const char *PLAYBACK_DEVICE_KEY = "preferred_playback_device";
	static constexpr const char *MICROPHONE_BOOST_KEY = "microphone_boost";
	static constexpr const char *PLAYBACK_AMPLIFICATION_KEY = "playback_amplification";
	// What the getters give for a key that is not stored.
	static constexpr bool DEFAULT_VOICE_CHAT_ENABLED = false;
	static constexpr double DEFAULT_MICROPHONE_BOOST = 1.0;
	static constexpr double DEFAULT_PLAYBACK_AMPLIFICATION = 1.0;

	Settings();
	~Settings() override = default;

	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// A missing file is no error: the settings stay empty, so the defaults
	// apply, and nothing is written. False when the file cannot be read.
	bool load_settings();
	bool save_settings();
	// Empties the settings in memory; the file keeps its content until the
	// next save.
	void clear_settings();

	bool is_voice_chat_enabled() const;
	void set_voice_chat_enabled(bool p_enabled);

	// (index in the device list, device name); (0, "") when none is stored.
	std::pair<int, std::string> get_preferred_capture_device() const;
	void set_preferred_capture_device(int p_index, const std::string &p_name);
	std::pair<int, std::string> get_preferred_playback_device() const;
	void set_preferred_playback_device(int p_index, const std::string &p_name);

	double get_microphone_boost() const;
	void set_microphone_boost(double p_boost);
	double get_playback_amplification() const;
	void set_playback_amplification(double p_amplification);
};
