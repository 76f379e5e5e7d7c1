/*
 * Asks the system for the microphone permission and, once granted, restarts the voice chat audio
 * so that it can record.
 */
#include "screen_ui/record_audio_permission.hpp"

#include "voice_chat/voice_chat.hpp"

#include <godot_cpp/classes/os.hpp>

#include <spdlog/spdlog.h>

RecordAudioPermission::State RecordAudioPermission::request(VoiceChat &p_voice_chat) {
	if (p_voice_chat.has_record_audio_permission()) {
		return State::HELD;
	}
	// False means the answer comes later by signal; true means the grant can be taken now.
	if (!godot::OS::get_singleton()->request_permission(NAME)) {
		SPDLOG_INFO("Asked the player for the microphone permission");
		return State::ASKED;
	}
	return take_grant(p_voice_chat) ? State::HELD : State::AUDIO_FAILED;
}

bool RecordAudioPermission::take_grant(VoiceChat &p_voice_chat) {
	if (p_voice_chat.has_record_audio_permission()) {
		// Another listener took this grant already.
		return p_voice_chat.is_initialised();
	}
	// Flagged first, so a later call takes the branch above and does not reinitialise the audio
	// again.
	p_voice_chat.set_has_record_audio_permission(true);
	// Also empties the voices and resets the levels.
	p_voice_chat.stop_all_devices();
	return p_voice_chat.reinitialise();
}

bool RecordAudioPermission::is_record_audio(const godot::String &p_permission) {
	return p_permission == godot::String(NAME) || p_permission == godot::String("android.permission.RECORD_AUDIO");
}
