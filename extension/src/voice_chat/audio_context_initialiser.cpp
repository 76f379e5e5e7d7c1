#include "voice_chat/audio_context_initialiser.hpp"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace {

std::mutex initialiser_mutex;
AudioContextInitialiser installed_initialiser;

// ALSA's error handler type; the library is loaded at run time by miniaudio,
// so it is not linked here either.
using AlsaErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}

// Without this ALSA prints every failed probe of a missing sound card to
// standard error. The library stays loaded, as miniaudio keeps it loaded too.
void silence_alsa_errors() {
	static std::once_flag once;
	std::call_once(once, [] {
		void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
		if (alsa == nullptr) {
			return;
		}
		if (auto set_handler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
				set_handler != nullptr) {
			set_handler(&ignore_alsa_error);
		}
	});
}

} // namespace

void set_audio_context_initialiser(AudioContextInitialiser p_initialiser) {
	std::lock_guard lock(initialiser_mutex);
	installed_initialiser = std::move(p_initialiser);
}

ma_result initialise_audio_context(ma_context *p_context) {
	AudioContextInitialiser initialiser;
	{
		std::lock_guard lock(initialiser_mutex);
		initialiser = installed_initialiser;
	}
	if (initialiser) {
		return initialiser(p_context);
	}
	silence_alsa_errors();
	return ma_context_init(nullptr, 0, nullptr, p_context);
}
