// Any bytes peers may send as voice packets, decoded and mixed.

#include "voice_packets.hpp"

#include "voice_chat/audio_process_manager.hpp"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	// Refused packets log a warning each; the lines would only slow the runs.
	spdlog::set_level(spdlog::level::off);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	// One manager for every run (its encoder is costly to make and unused
	// here); clearing it destroys the voices, so each run starts from new
	// decoders.
	static AudioProcessManager manager;
	manager.clear();
	// The whole input as one packet, then its run of packets to three peers,
	// with a playback callback after each.
	std::vector<int16_t> output(AudioProcessManager::FRAME_SIZE);
	manager.play_network(1, p_data, static_cast<uint32_t>(p_size));
	const auto packets = split_voice_packets({ p_data, p_size });
	for (size_t i = 0; i < packets.size(); ++i) {
		const auto player = static_cast<int64_t>(1 + i % VOICE_FUZZ_PEERS);
		manager.play_network(player, packets[i].data(), static_cast<uint32_t>(packets[i].size()));
		std::fill(output.begin(), output.end(), 0);
		manager.process_playback_data(output.data(), static_cast<uint32_t>(output.size()));
	}
	if (manager.get_average_playback_activity_level() < 0.0f) {
		__builtin_trap();
	}
	return 0;
}
