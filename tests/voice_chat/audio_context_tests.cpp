/*
 * Checks which function sets up the miniaudio context and that the default one keeps ALSA's own
 * messages off stderr, by pointing the process's stderr at a temporary file while devices are
 * probed.
 */
#include "support/temp_dir.hpp"

#include "voice_chat/audio_context_initialiser.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(AudioContextTest, AnInstalledInitialiserIsUsedUntilTheDefaultIsPutBack) {
	int calls = 0;
	// The lambda holds a reference to calls, so it must be replaced before the test returns.
	set_audio_context_initialiser([&](ma_context *) {
		++calls;
		return MA_ACCESS_DENIED;
	});
	ma_context context;
	EXPECT_EQ(initialise_audio_context(&context), MA_ACCESS_DENIED);
	EXPECT_EQ(calls, 1);
	// An empty function brings the default back; calls staying at 1 shows the lambda is no longer
	// reached.
	set_audio_context_initialiser({});
	ASSERT_EQ(initialise_audio_context(&context), MA_SUCCESS);
	EXPECT_EQ(calls, 1);
	ma_context_uninit(&context);
}

// Without a sound card ALSA prints a screenful for every probe; the game's
// context keeps it quiet.
TEST(AudioContextTest, TheDefaultContextPrintsNothingOfALSAsOwn) {
	qv_test::TempDir folder("qv-audio-context");
	const std::string path = (folder.path() / "stderr.txt").string();
	const int saved = dup(STDERR_FILENO);
	const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(saved, 0);
	ASSERT_GE(file, 0);
	// ALSA is a C library that writes to the process's stderr, so the descriptor itself is
	// redirected, not a C++ stream.
	ASSERT_GE(dup2(file, STDERR_FILENO), 0);
	close(file);

	ma_context context;
	const ma_result initialised = initialise_audio_context(&context);
	if (initialised == MA_SUCCESS) {
		ma_device_info *playback = nullptr;
		ma_device_info *capture = nullptr;
		ma_uint32 playback_count = 0;
		ma_uint32 capture_count = 0;
		ma_context_get_devices(&context, &playback, &playback_count, &capture, &capture_count);
		ma_device_config config = ma_device_config_init(ma_device_type_capture);
		config.capture.format = ma_format_s16;
		config.capture.channels = 1;
		config.sampleRate = 48000;
		ma_device device;
		// Opening may fail without a capture device; only what the attempt prints matters.
		if (ma_device_init(&context, &config, &device) == MA_SUCCESS) {
			ma_device_uninit(&device);
		}
		ma_context_uninit(&context);
	}
	// Flushed before the descriptor is restored, so buffered text still lands in the file.
	fflush(stderr);
	dup2(saved, STDERR_FILENO);
	close(saved);

	EXPECT_EQ(initialised, MA_SUCCESS);
	std::ifstream in(path);
	std::string printed;
	for (std::string line; std::getline(in, line);) {
		printed += line + "\n";
	}
	EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
}

} // namespace
