// Any bytes the Sync service may send, as one WebSocket message.

#include "sync_message_reading.hpp"

#include "autoload/sync_manager.hpp"

#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/packed_byte_array.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
volatile uint64_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	// One manager for the whole run; it never starts a link.
	static SyncManager *manager = memnew(SyncManager);

	// The copy the manager's hand-over makes of a received message.
	godot::PackedByteArray bytes;
	bytes.resize(static_cast<int64_t>(p_size));
	if (p_size != 0) {
		std::memcpy(bytes.ptrw(), p_data, p_size);
	}
	const auto message = manager->get_sync_message(bytes);
	if (!message.has_value()) {
		return 0;
	}
	if (*message == nullptr) {
		__builtin_trap();
	}
	sink = sink + read_every_field(**message);
	return 0;
}
