#pragma once

#include <godot_cpp/variant/string.hpp>

class VoiceChat;

// The microphone permission, as the settings screen and its microphone test
// ask for it. The engine grants it at once where it is granted already (and on
// platforms without permissions); otherwise it asks the player, and the answer
// comes later as the main loop's "on_request_permissions_result", which the
// asking screen listens to. Main thread only.
class RecordAudioPermission {
public:
	static constexpr const char *NAME = "RECORD_AUDIO";
	// The main loop's signal (permission: String, granted: bool).
	static constexpr const char *RESULT_SIGNAL = "on_request_permissions_result";

	enum class State {
		// The voice chat holds the permission; a new grant has re-initialised
		// the audio system.
		HELD,
		// The permission was granted, but the audio system did not come back.
		AUDIO_FAILED,
		// The player is being asked; the answer comes later.
		ASKED,
	};

	// Asks for the permission unless the voice chat holds it already; a grant
	// is taken at once (see take_grant).
	static State request(VoiceChat &p_voice_chat);
	// Takes a grant: the first one marks the voice chat, stops every device
	// and initialises the audio system again. True when the audio system is
	// initialised.
	static bool take_grant(VoiceChat &p_voice_chat);
	// Whether an answer names the microphone: the engine reports the
	// platform's full name ("android.permission.RECORD_AUDIO").
	static bool is_record_audio(const godot::String &p_permission);
};
