#pragma once

#include "sync/websocket_client/websocket_client.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/variant/packed_byte_array.hpp>
#include <godot_cpp/variant/string.hpp>

#include <span>

#include <flatbuffers/flatbuffers.h>
#include <flatsync_generated.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class GameDebugConfig;

namespace sync_events {
class SyncEvent;
}

// The Sync link of the game at /root/SyncManager: starts and closes the TLS
// WebSocket client, serialises the screens' requests into one builder and
// hands received messages to the main thread as signals.
//
// Threads: everything here belongs to the main thread except the client's
// hand-over functions, which run on the client's I/O thread and only copy
// their data into deferred calls of the four emitters. The received messages
// waiting in those calls are bounded (MAX_PENDING_MESSAGES and
// MAX_PENDING_BYTES).
class SyncManager : public godot::Node {
	GDCLASS(SyncManager, godot::Node)

	flatbuffers::FlatBufferBuilder builder_{ INITIAL_BUILDER_CAPACITY };
	std::shared_ptr<WebsocketClient> client_;
	// Received messages handed to the main thread and not yet emitted, and
	// their bytes: raised on the I/O thread, lowered by the emitter.
	std::atomic<size_t> pending_messages_{ 0 };
	std::atomic<size_t> pending_bytes_{ 0 };

	// I/O thread: queues one received message for the main thread; false,
	// queuing nothing, when that would pass either bound.
	bool hand_over_message(std::span<const std::uint8_t> p_bytes);

	WebsocketClient::Options make_client_options(const GameDebugConfig &p_config);

protected:
	static void _bind_methods();

public:
	static constexpr const char *SIGNAL_CONNECTED = "SYNC_CONNECTED";
	static constexpr const char *SIGNAL_MESSAGE_RECEIVED = "SYNC_MESSAGE_RECEIVED";
	static constexpr const char *SIGNAL_ERROR = "SYNC_ERROR";
	static constexpr const char *SIGNAL_DISCONNECTED = "SYNC_DISCONNECTED";
	static constexpr size_t INITIAL_BUILDER_CAPACITY = 10240;
	// Received messages that wait for the main thread at most, by count and
	// by bytes. A service that sends faster than the game takes its messages
	// (or a main thread stuck for long) gets its link closed with an error,
	// as a broken link would be, instead of growing the game's memory.
	static constexpr size_t MAX_PENDING_MESSAGES = 1024;
	static constexpr size_t MAX_PENDING_BYTES = 64 * 1024 * 1024;

	SyncManager() = default;
	~SyncManager() override;
	SyncManager(const SyncManager &) = delete;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// The deferred emitters, bound under the names of their signals.
	void emit_connect_signal();
	void emit_error_signal(const godot::String &p_error);
	void emit_message_received_signal(const godot::PackedByteArray &p_message);
	void emit_disconnect_signal();

	// Connects to the service named by the developer property file; a running
	// link is closed first.
	void start();
	// Stops the link and waits for its I/O thread; nothing without a link.
	void close();
	// Serialises the request and queues it for writing; false, with the
	// builder cleared, while the link is down.
	bool send(const sync_events::SyncEvent &p_event);
	// A link exists and its WebSocket is open.
	bool is_connected() const;
	using godot::Object::is_connected;
	// The verified root of a received message, pointing into p_bytes: valid
	// only while that array lives unchanged.
	std::optional<const flatsync::SyncMessage *> get_sync_message(const godot::PackedByteArray &p_bytes) const;
	// Clears the builder; its memory stays for the next request.
	void clear_buffer();

	// Received messages waiting for the main thread, and their bytes.
	size_t get_pending_messages() const { return pending_messages_.load(); }
	size_t get_pending_bytes() const { return pending_bytes_.load(); }

	// The bytes held by the builder (for tests of its clearing).
	size_t get_buffer_size() const { return builder_.GetSize(); }
};
